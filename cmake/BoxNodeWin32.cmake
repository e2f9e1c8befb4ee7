# Node for Windows as a link target, when cross-compiling with mingw-w64:
# target node_exe carries an import library of node.exe's C exports (N-API
# and libuv), made from the executable with the mingw tools, so that an addon
# binds to the node.exe that loads it; and the C headers of the host's Node,
# which is of the same version (its uv.h has the Windows half too).
#
# BOX_WIN32_NODE names that node.exe (scripts/test-win32.sh passes it).
set(BOX_WIN32_NODE "" CACHE FILEPATH "node.exe of Node for Windows")
if(NOT BOX_WIN32_NODE)
  return()
endif()
find_program(BOX_GENDEF gendef REQUIRED)
find_program(BOX_DLLTOOL ${BOX_MINGW_PREFIX}-dlltool REQUIRED)
find_path(NODE_API_INCLUDE_DIR node_api.h PATHS /usr/include/node
          /usr/local/include/node NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)

set(def ${CMAKE_BINARY_DIR}/node_exe/node.def)
set(implib ${CMAKE_BINARY_DIR}/node_exe/libnode_exe.a)
# Only the C exports: node.exe also exports thousands of C++ symbols.
add_custom_command(
  OUTPUT ${implib}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/node_exe
  COMMAND sh -c "\"$0\" - \"$1\" 2>/dev/null | grep -E '^(LIBRARY|EXPORTS|napi_|node_api_|uv_)' > \"$2\""
          ${BOX_GENDEF} ${BOX_WIN32_NODE} ${def}
  COMMAND ${BOX_DLLTOOL} -d ${def} -D node.exe -l ${implib}
  DEPENDS ${BOX_WIN32_NODE}
  COMMENT "Import library of node.exe"
  VERBATIM)
add_custom_target(node_exe_implib DEPENDS ${implib})

add_library(node_exe INTERFACE)
add_dependencies(node_exe node_exe_implib)
target_include_directories(node_exe SYSTEM INTERFACE ${NODE_API_INCLUDE_DIR})
target_link_libraries(node_exe INTERFACE ${implib})
