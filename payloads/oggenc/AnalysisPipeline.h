// libvorbis's analysis of one stream spread over worker threads, with the very packets that the
// one-thread encoder makes.
//
// Each block's analysis has three stages (vorbis/codec.h as patched here): its spectrum, which
// depends on the block alone; the chain of the decaying peak amplitude, which links the block to
// the ones before it and is cheap; and its encoding, which depends on the block and its place in
// the chain alone. The calling thread takes the blocks out of the dsp state, in order, into a
// ring of blocks, and hands the analyzed ones at the front of the ring to bit-rate management and
// the Ogg framing, in order. The workers take whatever stage is ready, oldest block first: an
// encoding where the chain has passed, else a spectrum; whoever finishes a spectrum carries the
// chain on through every block whose spectrum is done. No stage waits for a whole group of blocks,
// so a worker that the system sets aside for a while (beside the decoder in the script's pipe,
// say) holds up only the block it has, while the others go on with the blocks behind it.
//
// Threads come from the Windows API itself (CreateThread, a semaphore, an event and interlocked
// counters), as on Windows XP. Every wait on a Windows object costs a round trip to the
// wineserver under Wine, so a worker claims its blocks through interlocked counters and sleeps
// only when no stage of any block is ready, and it is woken for a few blocks at a time. They run
// at the process's priority, so a script started with "start /LOW" keeps every one of them at idle
// priority.
#pragma once

#include <vorbis/codec.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

namespace oggenc {

// How many threads can run this process's work at once: the processors Windows has active
// (GetActiveProcessorCount where the system has it, Windows 7 on; before that, the count
// GetSystemInfo gives), no more than the process's affinity mask allows. At least 1.
unsigned UsableProcessors();

class AnalysisPipeline {
 public:
  // WORKERS threads (2 or more; at most 64) analyze the blocks of DSP, which must have been set
  // up with vorbis_analysis_init and outlive the pipeline. Throws Failure when Windows refuses
  // the threads or their synchronisation.
  AnalysisPipeline(vorbis_dsp_state& dsp, unsigned workers);
  // Lets the workers end the block each of them holds, stops them and frees the blocks.
  ~AnalysisPipeline();
  AnalysisPipeline(const AnalysisPipeline&) = delete;
  AnalysisPipeline& operator=(const AnalysisPipeline&) = delete;

  // Takes out every block the dsp state holds now, as far as the ring has room, and hands every
  // analyzed block at the front of the ring, in order, to EMIT, which must pass it to
  // vorbis_bitrate_addblock and take its packets. Where the ring is full it helps the workers,
  // or waits for them, until there is room. With FINISHING (the end was written), every block is
  // emitted before it returns. Throws Failure when libvorbis fails on a block; what EMIT throws
  // passes through.
  void Pump(bool finishing, const std::function<void(vorbis_block&)>& emit);

 private:
  // A block's progress; each block of the ring goes through them in this order.
  enum : LONG { kTaken, kSpectrum, kEncoded };
  struct Slot {
    std::unique_ptr<vorbis_block> block;
    volatile LONG state = kTaken;
  };

  static DWORD WINAPI WorkerEntry(void* self);
  void Work();
  bool RunOne();
  bool Claim(volatile LONG& next, volatile LONG& limit, LONG& sequence);
  void AdvanceChain();
  bool ChainCanAdvance();
  bool HasWork();
  void Wake(LONG wanted);
  void Idle();
  void TellMain();
  void HelpOrWait();
  void EmitReady(const std::function<void(vorbis_block&)>& emit);
  Slot& SlotOf(LONG sequence);
  void Stop();

  vorbis_dsp_state& dsp_;
  std::vector<Slot> slots_;

  // Block numbers, counted from the stream's first block and wrapping around like any unsigned
  // counter (they are compared by their difference). Each is written by one party at a time,
  // always through an interlocked call, which orders the writes to the blocks before it:
  volatile LONG taken_ = 0;         // blocks taken out of the dsp state (the calling thread)
  volatile LONG emitted_ = 0;       // blocks handed on to EMIT (the calling thread)
  volatile LONG spectrumNext_ = 0;  // the next spectrum to claim
  volatile LONG chained_ = 0;       // blocks through the chain (whoever holds chainBusy_)
  volatile LONG encodeNext_ = 0;    // the next encoding to claim
  volatile LONG chainBusy_ = 0;
  volatile LONG idle_ = 0;          // workers asleep, or about to be, that nobody woke yet
  volatile LONG mainWaiting_ = 0;   // the calling thread waits on progress_
  volatile LONG failed_ = 0;
  volatile LONG stopping_ = 0;
  HANDLE wake_ = nullptr;      // semaphore: a worker may find work, or the stop
  HANDLE progress_ = nullptr;  // auto-reset event: a block was encoded, or one failed
  std::vector<HANDLE> workers_;
};

}  // namespace oggenc
