# Read speed of the sparse text library against reading the raw bytes.
# Included from bench/CMakeLists.txt.
if(TARGET quelb_io)
  add_executable(read_bench ${CMAKE_CURRENT_LIST_DIR}/read_bench.cpp)
  target_link_libraries(read_bench PRIVATE quelb_io)
endif()
