# Fails when a source of a layer includes a file by a path that leaves its folder ("../process/..."):
# that would reach past the layer's include root, so the layer's uses would no longer hold.
# Run by the build for each layer: cmake -DSOURCES=<list> -DSTAMP=<file> -P CheckLayerIncludes.cmake
foreach(source ${SOURCES})
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  if(lines)
    message(FATAL_ERROR "${source}: an include by a path that leaves its folder (${lines}); name the file by its layer, as \"process/PlasmaController.h\", which a layer may use only when it is below it")
  endif()
endforeach()
file(WRITE "${STAMP}" "")
