#!/bin/sh
# PID 1 of the emulated machine: mounts what Wine needs and the job folder that the host shares
# over 9p, runs the job's runner from that folder, and powers off. A boot is a job, no more.
# The initrd has moved /proc, /sys and /dev over already.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mount -o remount,rw /
hostname machine32
modprobe 9pnet_virtio
modprobe 9p
mkdir -p /job
# cache=mmap, so that files there can be mapped at all; Windows programs mapped from 9p still
# crash, so guest.sh runs the job from a local copy.
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=524288,cache=mmap job /job; then
  /bin/bash /job/.machine/guest.sh >/dev/console 2>&1
else
  echo "machine32: the job folder could not be mounted" >/dev/console
fi
umount /job 2>/dev/null
sync
mount -o remount,ro / 2>/dev/null
echo o >/proc/sysrq-trigger
sleep 10
