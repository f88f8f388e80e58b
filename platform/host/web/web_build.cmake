# The web build's set-up, read by the top-level CMakeLists.txt under emcmake.
#   PCX16_NATIVE_TOOLS  folder holding fontgen and constgen of a native build:
#                       they run on the build machine while the project builds.
#   PCX16_ZLIB_SOURCE, PCX16_LIBPNG_SOURCE  unpacked zlib and libpng sources,
#                       built here for the snapshots (scripts/web fetches them).
#   PCX16_IMAGEQUANT_SOURCE  unpacked libimagequant source, for the page's
#                       conversion of any picture as topcx does it.
foreach(var PCX16_NATIVE_TOOLS PCX16_ZLIB_SOURCE PCX16_LIBPNG_SOURCE PCX16_IMAGEQUANT_SOURCE)
  if(NOT ${var})
    message(FATAL_ERROR "the web build needs ${var} (scripts/web sets it)")
  endif()
endforeach()

# The programs end by an exception that passes through sleeps (Asyncify). The
# page's modules are compiled for size: they are downloaded at each first visit.
add_compile_options(-fexceptions -Os)
add_link_options(-fexceptions)

foreach(tool fontgen constgen)
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${PCX16_NATIVE_TOOLS}/${tool})
endforeach()
set(PCX16_FONT16 /usr/share/consolefonts/Uni2-VGA16.psf.gz CACHE FILEPATH "8x16 console font")
set(PCX16_FONT8 /usr/share/consolefonts/Uni2-VGA8.psf.gz CACHE FILEPATH "8x8 console font")

# zlib and libpng as they come, without the project's warnings.
set(ZLIB_PARTS adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast
               inflate inftrees trees uncompr zutil)
list(TRANSFORM ZLIB_PARTS PREPEND ${PCX16_ZLIB_SOURCE}/)
list(TRANSFORM ZLIB_PARTS APPEND .c)
add_library(web_zlib STATIC ${ZLIB_PARTS})
target_include_directories(web_zlib SYSTEM PUBLIC ${PCX16_ZLIB_SOURCE})
target_compile_options(web_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS web_zlib)

set(PNG_PARTS png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
              pngtrans pngwio pngwrite pngwtran pngwutil)
list(TRANSFORM PNG_PARTS PREPEND ${PCX16_LIBPNG_SOURCE}/)
list(TRANSFORM PNG_PARTS APPEND .c)
configure_file(${PCX16_LIBPNG_SOURCE}/scripts/pnglibconf.h.prebuilt
               ${CMAKE_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
add_library(web_png STATIC ${PNG_PARTS})
target_include_directories(web_png SYSTEM PUBLIC ${PCX16_LIBPNG_SOURCE} ${CMAKE_BINARY_DIR}/libpng)
target_compile_options(web_png PRIVATE -w)
target_compile_definitions(web_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
target_link_libraries(web_png PUBLIC web_zlib)
add_library(PNG::PNG ALIAS web_png)

# libimagequant as it comes, on one thread (no OpenMP here), and topcx's
# conversion over it: the page's converter module, topcx.js and topcx.wasm.
set(IMAGEQUANT_PARTS blur kmeans libimagequant mediancut mempool nearest pam)
list(TRANSFORM IMAGEQUANT_PARTS PREPEND ${PCX16_IMAGEQUANT_SOURCE}/)
list(TRANSFORM IMAGEQUANT_PARTS APPEND .c)
add_library(web_imagequant STATIC ${IMAGEQUANT_PARTS})
target_include_directories(web_imagequant SYSTEM PUBLIC ${PCX16_IMAGEQUANT_SOURCE})
target_compile_options(web_imagequant PRIVATE -w)
# Debian's stb (header only), outside emscripten's own system root.
find_path(PCX16_STB_DIR stb_image_resize.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The folder that holds the page's own files and nothing else: what
# scripts/web serves.
set(PCX16_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
# A program for the page: <program>.js and <program>.wasm in the page's bin/,
# a factory the page calls once for every run (a run is a fresh machine and
# fresh globals).
#
# Asyncify instruments only the functions that can be on the stack while the
# page waits: a first link of the program, without Asyncify and with its
# function names (<program>_calls), gives the calls wait_paths.py follows.
# The calls through a pointer that may lead to a wait, each CALLERS|TARGETS:
# the project's code calling the host's virtual functions; the runner calling
# the program's body through std::function, and std::function calling it.
set(PCX16_WAIT_ROUTES
  "pcx16::*,viewer::*,converter::*,clock::*,cgaview::*,main|pcx16::*WebHost::PollEvents(*,pcx16::*WebHost::Pause(*,pcx16::Machine::Link::PollEvents(*,pcx16::Machine::Link::Pause(*"
  "pcx16::RunOnMachine(*,pcx16::*RunWatched(*,std::__2::__function::__value_func<void (pcx16::Machine&)>::*|std::__2::__function::__func<*>::operator()(pcx16::Machine&)"
  "std::__2::__function::__func<*>::operator()(pcx16::Machine&)|*::Main(pcx16::Machine&)")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PCX16_WASM_DIS wasm-dis REQUIRED)
set(PCX16_WEB_LINK_OPTIONS
  -sENVIRONMENT=web -sEXIT_RUNTIME -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=16MB
  "-sEXPORTED_RUNTIME_METHODS=['FS','ENV']")

function(pcx16_web_program target)
  string(SUBSTRING ${target} 0 1 first)
  string(TOUPPER ${first} first)
  string(SUBSTRING ${target} 1 -1 rest)

  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${source_dir}/)
  set(calls ${target}_calls)
  add_executable(${calls} ${sources})
  foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${calls} PROPERTY ${property} $<TARGET_PROPERTY:${target},${property}>)
  endforeach()
  set_target_properties(${calls} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY
                                            ${CMAKE_CURRENT_BINARY_DIR}/wait_paths)
  target_link_options(${calls} PRIVATE --profiling-funcs ${PCX16_WEB_LINK_OPTIONS})

  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/wait_paths/${target}.txt)
  set(script ${PROJECT_SOURCE_DIR}/platform/host/web/wait_paths.py)
  add_custom_command(OUTPUT ${list_file}
    COMMAND ${PCX16_WASM_DIS} $<TARGET_FILE_DIR:${calls}>/${calls}.wasm
            -o ${CMAKE_CURRENT_BINARY_DIR}/wait_paths/${target}.wat
    COMMAND ${Python3_EXECUTABLE} ${script} ${CMAKE_CURRENT_BINARY_DIR}/wait_paths/${target}.wat
            ${list_file} ${PCX16_WAIT_ROUTES}
    DEPENDS ${calls} ${script}
    COMMENT "The functions of ${target} that can reach the page's wait"
    VERBATIM)
  add_custom_target(${target}_wait_paths DEPENDS ${list_file})
  add_dependencies(${target} ${target}_wait_paths)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list_file})

  set_target_properties(${target} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${PCX16_PAGE_DIR}/bin)
  target_link_options(${target} PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
    "-sASYNCIFY_IMPORTS=['pcx16_web_wait']" -sASYNCIFY_ONLY=@${list_file}
    -sMODULARIZE -sEXPORT_NAME=create${first}${rest}
    ${PCX16_WEB_LINK_OPTIONS})
endfunction()

# The page's converter: any picture the browser decodes to a PCX file, as
# topcx makes it. No program runs in it, so it needs no Asyncify.
function(pcx16_web_converter)
  add_library(web_stb_resize STATIC ${PROJECT_SOURCE_DIR}/platform/host/web/stb_resize.c)
  target_include_directories(web_stb_resize SYSTEM PRIVATE ${PCX16_STB_DIR})
  target_compile_options(web_stb_resize PRIVATE -w)
  add_library(web_topcx_core STATIC ${PROJECT_SOURCE_DIR}/command/topcx_core.cpp
                                    ${PROJECT_SOURCE_DIR}/command/topcx_shading.cpp)
  target_include_directories(web_topcx_core PUBLIC ${PROJECT_SOURCE_DIR})
  target_include_directories(web_topcx_core SYSTEM PRIVATE ${PCX16_STB_DIR})
  target_link_libraries(web_topcx_core PUBLIC pcx16_pcxfile web_imagequant web_stb_resize)
  add_executable(topcx ${PROJECT_SOURCE_DIR}/platform/host/web/topcx_web.cpp)
  target_link_libraries(topcx PRIVATE web_topcx_core)
  set_target_properties(topcx PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${PCX16_PAGE_DIR}/bin)
  target_link_options(topcx PRIVATE -sMODULARIZE -sEXPORT_NAME=createTopcx -sENVIRONMENT=web
    -sALLOW_MEMORY_GROWTH -sMAXIMUM_MEMORY=1GB
    "-sEXPORTED_FUNCTIONS=['_pcx16_topcx','_pcx16_topcx_bytes','_pcx16_topcx_reason','_malloc','_free']"
    "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString']")
endfunction()
