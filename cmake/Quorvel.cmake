# Builds the program's folders into one library per folder and instruction-set
# variant, stacked in the order of floors (QUORVEL_FLOORS, at the top of
# CMakeLists.txt). A folder's sources are every .cpp file directly in it
# (platform/qt is built apart, as it needs Qt).
#
# Per folder and variant:
#   <folder><suffix>          the object library that compiles the folder;
#   quorvel_<folder><suffix>  the static library of those objects, which links
#                             the library of the floor just below it (and so,
#                             in turn, every lower floor) and the external
#                             libraries. The program, the tests and the
#                             benchmarks link them through
#                             quorvel_core<suffix>, the top floor: the linker
#                             sees them in floor order, top first.
# The floor check (quorvel_floor_check, below) links the same objects once
# more into shared objects that may not leave a symbol undefined.

# The libraries outside the program that any floor may call.
set(QUORVEL_EXTERNAL_LIBRARIES ${MUMPS_LIBRARIES} ${LAPACK_LIBRARIES} ${BLAS_LIBRARIES}
    OpenMP::OpenMP_CXX gfortran)

function(quorvel_core suffix flags)
  set(below "")
  foreach(folder IN LISTS QUORVEL_FOLDERS)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    if(NOT srcs)
      message(FATAL_ERROR "The floor ${folder}/ has no sources: take it off QUORVEL_FLOORS")
    endif()
    set(target ${folder}${suffix})
    add_library(${target} OBJECT ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}
      ${MUMPS_INCLUDE_DIR} ${MUMPS_SEQ_INCLUDE_DIR})
    target_compile_options(${target} PRIVATE ${flags})
    target_link_libraries(${target} PUBLIC OpenMP::OpenMP_CXX)

    add_library(quorvel_${target} STATIC $<TARGET_OBJECTS:${target}>)
    set_target_properties(quorvel_${target} PROPERTIES LINKER_LANGUAGE CXX
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
    target_include_directories(quorvel_${target} PUBLIC ${CMAKE_SOURCE_DIR}
      ${MUMPS_INCLUDE_DIR} ${MUMPS_SEQ_INCLUDE_DIR})
    target_link_libraries(quorvel_${target} PUBLIC ${below} ${QUORVEL_EXTERNAL_LIBRARIES})
    set(below quorvel_${target})
  endforeach()
  # The whole core: the top floor, which brings every floor below it.
  add_library(quorvel_core${suffix} INTERFACE)
  target_link_libraries(quorvel_core${suffix} INTERFACE ${below})

  # The Qt back end of the platform layer, compiled once (platform/qt): a
  # library beside platform/ that links it. Only the program's entry and the
  # tests and benchmarks of the windows link it; the core reaches it through
  # the back-end tables it fills at start-up.
  add_library(platform_qt${suffix} STATIC $<TARGET_OBJECTS:platform_qt_objects>)
  set_target_properties(platform_qt${suffix} PROPERTIES LINKER_LANGUAGE CXX
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_include_directories(platform_qt${suffix} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(platform_qt${suffix} PUBLIC quorvel_platform${suffix} ${QUORVEL_QT_LIBRARIES})
endfunction()

function(quorvel_program name suffix)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/app/main.cpp)
  target_link_libraries(${name} PRIVATE platform_qt${suffix} quorvel_core${suffix})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # No program over a floor that calls upwards, even when built on its own.
  add_dependencies(${name} floor_check)
  # The help page and the default settings files live beside the program.
  file(GLOB program_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.html
       ${CMAKE_SOURCE_DIR}/resources/*.ivp)
  foreach(f IN LISTS program_files)
    get_filename_component(fname ${f} NAME)
    configure_file(${f} ${CMAKE_BINARY_DIR}/${fname} COPYONLY)
  endforeach()
endfunction()

# The floor check: every folder calls only the folders below it. Each floor's
# objects (of the plain build; the variants compile the same sources) are
# linked once more into a shared object, floors/lib<folder>_floor.so, with
# -Wl,--no-undefined against only the shared objects of the lower floors and
# the external libraries, so that a call into a higher floor fails to link.
# The Qt back end's (platform_qt_floor) links platform/ and Qt, and no floor
# links it. The linker of these shared objects runs under
# cmake/check_floors.py, which names on a failure the calls that go upwards
# and the floors they reach; cmake/check_includes.py fails the check on an
# include of a higher floor's header. The target floor_check stands for them
# all. Pointers that a higher floor installs at start-up
# (Install_Program_Steps) are not calls and link.
function(quorvel_floor_check)
  set(args)
  set(floor_targets)
  set(below "")
  foreach(folder IN LISTS QUORVEL_FLOORS)
    list(APPEND args --floor ${folder} $<TARGET_OBJECTS:${folder}>)
    if(folder STREQUAL "platform")
      list(APPEND args --floor platform/qt --apart $<TARGET_OBJECTS:platform_qt_objects>)
    endif()
    quorvel_floor_object(${folder}_floor ${folder} ${folder} "${below}" "")
    list(APPEND floor_targets ${folder}_floor)
    if(folder STREQUAL "platform")
      quorvel_floor_object(platform_qt_floor platform/qt platform_qt_objects "${folder}_floor"
                           "${QUORVEL_QT_LIBRARIES}")
      list(APPEND floor_targets platform_qt_floor)
    endif()
    set(below ${folder}_floor)
  endforeach()
  set(args_file ${CMAKE_BINARY_DIR}/floor_check_args.txt)
  file(GENERATE OUTPUT ${args_file} CONTENT "$<JOIN:${args},\n>\n")
  # The launcher reads the objects of every floor to name the floor an
  # unresolved call goes to, so each link waits for all of them.
  set(all_objects ${QUORVEL_FLOORS} platform_qt_objects)
  foreach(t IN LISTS floor_targets)
    add_dependencies(${t} ${all_objects})
    get_target_property(floor ${t} QUORVEL_FLOOR)
    set_target_properties(${t} PROPERTIES CXX_LINKER_LAUNCHER
      "${Python3_EXECUTABLE};${CMAKE_SOURCE_DIR}/cmake/check_floors.py;--link;${floor};--args;${args_file};--")
  endforeach()
  # The includes: no header of a higher floor (cmake/check_includes.py).
  set(floor_sources)
  foreach(folder IN LISTS QUORVEL_FLOORS)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    list(APPEND floor_sources ${sources})
  endforeach()
  set(includes_stamp ${CMAKE_BINARY_DIR}/floor_includes.stamp)
  add_custom_command(OUTPUT ${includes_stamp}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/check_includes.py --source ${CMAKE_SOURCE_DIR}
            --stamp ${includes_stamp} ${QUORVEL_FLOORS}
    DEPENDS ${floor_sources} ${CMAKE_SOURCE_DIR}/cmake/check_includes.py
    COMMENT "Checking that every folder includes only the headers of the floors below it"
    VERBATIM)
  add_custom_target(floor_check DEPENDS ${floor_targets} ${includes_stamp})
endfunction()

# One link-check shared object: the objects of object library `objects` (the
# floor `floor`), linked against the link-check object `below` (which brings
# the lower ones) and the external libraries.
function(quorvel_floor_object target floor objects below extra)
  add_library(${target} SHARED $<TARGET_OBJECTS:${objects}>)
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX QUORVEL_FLOOR ${floor}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/floors)
  # Only the check of the symbols matters: no debug sections in the output.
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--strip-debug)
  target_link_libraries(${target} PUBLIC ${below} ${QUORVEL_EXTERNAL_LIBRARIES} ${extra})
endfunction()
