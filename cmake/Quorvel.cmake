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
  add_executable(${name} ${CMAKE_SOURCE_DIR}/shell/main.cpp)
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
