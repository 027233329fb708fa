# Third-party dependencies, each wrapped in an imported target whose headers are
# treated as system headers (so their warnings stay out of our build).
find_package(PkgConfig REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX EGL)
find_package(SQLite3 REQUIRED)
find_package(XercesC REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
# Opening an exported workbook with the desktop's program for it.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Reading a video file with GStreamer, as the media control plays it, to tell
# why one cannot be played.
pkg_check_modules(GSTREAMER_PBUTILS REQUIRED IMPORTED_TARGET gstreamer-pbutils-1.0)
find_library(ESPEAK_NG_LIB espeak-ng REQUIRED)
find_path(ESPEAK_NG_INCLUDE espeak-ng/speak_lib.h REQUIRED)
find_library(GLU_LIB GLU REQUIRED)
find_library(X11_LIB X11 REQUIRED)

find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl media core base)
add_library(parlex_wx INTERFACE)
target_include_directories(parlex_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(parlex_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(parlex_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(parlex_wx INTERFACE ${wxWidgets_LIBRARIES})

add_library(parlex_gl INTERFACE)
target_link_libraries(parlex_gl INTERFACE OpenGL::GL OpenGL::GLX ${GLU_LIB} ${X11_LIB})

add_library(parlex_espeak INTERFACE)
target_include_directories(parlex_espeak SYSTEM INTERFACE ${ESPEAK_NG_INCLUDE})
target_link_libraries(parlex_espeak INTERFACE ${ESPEAK_NG_LIB})

# parlex_subsystem_library(NAME DIR [DEPS...]): a static library of every .cpp below DIR.
# New source files are picked up at the next build without editing any CMakeLists.
function(parlex_subsystem_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
