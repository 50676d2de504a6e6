# The static third-party libraries that thirdparty/build.sh installed into QUORVANE_DEPS.
function(quorvane_import name)
  add_library(thirdparty::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(thirdparty::${name} PROPERTIES
    IMPORTED_LOCATION "${QUORVANE_DEPS}/lib/lib${name}.a"
    INTERFACE_INCLUDE_DIRECTORIES "${QUORVANE_DEPS}/include")
endfunction()

quorvane_import(ogg)
quorvane_import(vorbis)
quorvane_import(vorbisenc)
quorvane_import(vorbisfile)
quorvane_import(jpeg)
quorvane_import(tag)
quorvane_import(z)
target_link_libraries(thirdparty::vorbis INTERFACE thirdparty::ogg)
target_link_libraries(thirdparty::vorbisenc INTERFACE thirdparty::vorbis)
target_link_libraries(thirdparty::vorbisfile INTERFACE thirdparty::vorbis)
# TagLib unpacks compressed ID3v2 frames with zlib.
target_link_libraries(thirdparty::tag INTERFACE thirdparty::z)
# TagLib's headers live in include/taglib; it is built static, which its headers must be told.
set_property(TARGET thirdparty::tag APPEND PROPERTY
  INTERFACE_INCLUDE_DIRECTORIES "${QUORVANE_DEPS}/include/taglib")
set_property(TARGET thirdparty::tag PROPERTY INTERFACE_COMPILE_DEFINITIONS TAGLIB_STATIC)

# LAME's own command-line program, carried by the installer as it was built.
set(QUORVANE_LAME_EXE "${QUORVANE_DEPS}/bin/lame.exe" CACHE INTERNAL "")
