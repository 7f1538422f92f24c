# Builds the program's folders into one static core library per instruction-set
# variant. Each folder is an object library of its own; a folder's sources are
# every .cpp file directly in it (platform/qt is built apart, as it needs Qt).

function(quorvel_core suffix flags)
  set(objects)
  foreach(folder IN LISTS QUORVEL_FOLDERS)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    if(NOT srcs)
      continue()
    endif()
    set(target ${folder}${suffix})
    add_library(${target} OBJECT ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}
      ${MUMPS_INCLUDE_DIR} ${MUMPS_SEQ_INCLUDE_DIR})
    target_compile_options(${target} PRIVATE ${flags})
    target_link_libraries(${target} PUBLIC OpenMP::OpenMP_CXX)
    list(APPEND objects $<TARGET_OBJECTS:${target}>)
  endforeach()
  add_library(quorvel_core${suffix} STATIC ${objects})
  target_include_directories(quorvel_core${suffix} PUBLIC ${CMAKE_SOURCE_DIR}
    ${MUMPS_INCLUDE_DIR} ${MUMPS_SEQ_INCLUDE_DIR})
  target_link_libraries(quorvel_core${suffix} PUBLIC ${MUMPS_LIBRARIES}
    ${LAPACK_LIBRARIES} ${BLAS_LIBRARIES} OpenMP::OpenMP_CXX gfortran)
endfunction()

function(quorvel_program name suffix)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/app/main.cpp)
  target_link_libraries(${name} PRIVATE platform_qt quorvel_core${suffix} platform_qt)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The help page and the default settings files live beside the program.
  file(GLOB program_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.html
       ${CMAKE_SOURCE_DIR}/resources/*.ivp)
  foreach(f IN LISTS program_files)
    get_filename_component(fname ${f} NAME)
    configure_file(${f} ${CMAKE_BINARY_DIR}/${fname} COPYONLY)
  endforeach()
endfunction()

# The floor check: every folder calls only the folders below it in
# QUORVEL_FLOORS (the Qt back end counts with platform/). It reads the object
# files of the plain build and fails the build on an upward call that is not
# in cmake/upward_calls.txt, or on an entry of that list that is gone.
function(quorvel_floor_check)
  set(args)
  foreach(folder IN LISTS QUORVEL_FLOORS)
    if(NOT TARGET ${folder})
      continue()
    endif()
    list(APPEND args --floor ${folder} $<TARGET_OBJECTS:${folder}>)
    if(folder STREQUAL "platform")
      list(APPEND args $<TARGET_OBJECTS:platform_qt>)
    endif()
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/floor_check.txt)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/check_floors.py
            --allowed ${CMAKE_SOURCE_DIR}/cmake/upward_calls.txt --stamp ${stamp} ${args}
    DEPENDS quorvel_core platform_qt ${CMAKE_SOURCE_DIR}/cmake/check_floors.py
            ${CMAKE_SOURCE_DIR}/cmake/upward_calls.txt
    COMMENT "Checking that every folder calls only the floors below it"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(floor_check ALL DEPENDS ${stamp})
  # The same list of arguments for check_floors.py --list, to print every
  # upward call after moving code.
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/floor_check_args.txt CONTENT "$<JOIN:${args},\n>\n")
endfunction()
