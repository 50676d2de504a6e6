# Pinned third-party versions: Debian 12 source packages, "package version" each.
# Bumping a version here invalidates that library's cached build.
PKG_LIBOGG="libogg 1.3.5-3"
PKG_LIBVORBIS="libvorbis 1.3.7-1"
PKG_LIBJPEG="libjpeg-turbo 1:2.1.5-2"
PKG_TAGLIB="taglib 1.13-2+deb12u1"
PKG_ZLIB="zlib 1:1.2.13.dfsg-1+deb12u1"
PKG_LAME="lame 3.100-6"
