# The rooms of a program (plugin/, archiver/), each a static library of its own, so that the compiler
# holds the order of the rooms: a room includes only the rooms below it.
#
#   tarvel_room(<program> <room> [BELOW <room>...] SOURCES <file>...)
#
# makes the library tarvel_<program>_<room> of the SOURCES, named as they lie in the room's folder.
# BELOW names the rooms of the next level down, whose libraries it links.
#
# A room's headers are reached as "<program>/<room>/<file>.h" only through an include root that the
# configure step makes for it under the build tree: a folder holding nothing but the link
# <program>/<room> to the room's sources. A room's library is compiled with its own root and, through
# the libraries it links, the roots of the rooms below it, never with the source tree's root; so an
# include of a room above it, or of one beside it, names no file that the compiler can find. (A quoted
# include is first looked up beside the including file, but "<program>/<other room>/..." beside a
# room's file does not exist either; only a path that climbs out with "../", which no include here
# writes, would get past.) Every header of the room is compiled on its own in the room's
# library too, so that a header which no source of its room includes keeps the same order.
function(tarvel_room program room)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "BELOW;SOURCES")
  set(folder ${CMAKE_SOURCE_DIR}/${program}/${room})
  set(root ${CMAKE_BINARY_DIR}/rooms/${program}/${room})
  file(MAKE_DIRECTORY ${root}/${program})
  if(NOT IS_SYMLINK ${root}/${program}/${room})
    file(CREATE_LINK ${folder} ${root}/${program}/${room} SYMBOLIC)
  endif()

  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
  set(header_checks)
  foreach(header IN LISTS headers)
    set(check ${CMAKE_CURRENT_BINARY_DIR}/header_checks/${room}/${header}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${program}/${room}/${header}\"\n")
    list(APPEND header_checks ${check})
  endforeach()

  set(library tarvel_${program}_${room})
  list(TRANSFORM arg_SOURCES PREPEND ${folder}/)
  list(TRANSFORM arg_BELOW PREPEND tarvel_${program}_)
  add_library(${library} STATIC ${arg_SOURCES} ${header_checks})
  target_include_directories(${library} PUBLIC ${root})
  target_link_libraries(${library} PUBLIC ${arg_BELOW} tarvel_platform)
endfunction()
