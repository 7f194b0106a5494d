# The Cortex-M4 build (NX_VARIANT m4, with tools/cmake/arm-none-eabi.cmake),
# included by the top CMakeLists.txt after the generated headers.
#
# korvane_m4_firmware: every firmware source of the board compiled for the
# Cortex-M4 against the driver interface header, so nothing of the host
# hides in them (the vendor's drivers are not here, so it is not linked).
list(FILTER NX_LIB_SOURCES EXCLUDE REGEX "/lib/simchip/")
add_library(korvane_m4_firmware OBJECT ${NX_CORE_SOURCES} ${NX_BOARD_ONLY_SOURCES} ${NX_LIB_SOURCES}
            ${NX_GENERATED_SOURCES})
target_include_directories(korvane_m4_firmware PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
target_compile_options(korvane_m4_firmware PRIVATE ${NX_FIRMWARE_FLAGS})
add_dependencies(korvane_m4_firmware genhdr)

# korvane_m4.elf: the firmware on QEMU's mps2-an386 (ports/qemu_m4): the
# core, libraries and supervisor with this port in place of the chip's.
set(NX_QEMU_SOURCES ${NX_CORE_SOURCES} ${NX_LIB_SOURCES} ${NX_GENERATED_SOURCES}
    ${CMAKE_SOURCE_DIR}/supervisor/shared/serial.cpp ${CMAKE_SOURCE_DIR}/supervisor/shared/tick.cpp)
list(FILTER NX_QEMU_SOURCES EXCLUDE REGEX "/ports/rar32690/")
file(GLOB NX_QEMU_PORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ports/qemu_m4/*.cpp)
add_executable(korvane_m4.elf ${NX_QEMU_SOURCES} ${NX_QEMU_PORT_SOURCES})
target_include_directories(korvane_m4.elf PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
target_compile_options(korvane_m4.elf PRIVATE ${NX_FIRMWARE_FLAGS})
add_dependencies(korvane_m4.elf genhdr)
set(NX_QEMU_LD ${CMAKE_SOURCE_DIR}/ports/qemu_m4/mps2_an386.ld)
target_link_options(korvane_m4.elf PRIVATE ${NX_ARCH_FLAGS} -T${NX_QEMU_LD} -nostartfiles --specs=nano.specs
                    -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/korvane_m4.map)
set_target_properties(korvane_m4.elf PROPERTIES LINK_DEPENDS ${NX_QEMU_LD})
# The board's budgets, printed with every link; one exceeded fails the build.
add_custom_command(TARGET korvane_m4.elf POST_BUILD
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_budgets.py $<TARGET_FILE:korvane_m4.elf>
  VERBATIM)

# ---- Tests of the Cortex-M4 image (ctest in this build folder) -------------------
enable_testing()
# QEMU is part of this build's set-up (tools/setup.sh): missing, the
# configuration fails rather than the tests skipping.
find_program(NX_QEMU_ARM qemu-system-arm REQUIRED)
# The budget check's own cases.
add_test(NAME budget_check
         COMMAND ${Python3_EXECUTABLE} -m unittest test_check_budgets
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/tools)
# The language suite on the image, each program through the raw REPL over
# the UART, against the simulator's expected output.
add_test(NAME qemu_language_tests
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/run_tests.py --qemu $<TARGET_FILE:korvane_m4.elf>
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
# QEMU runs the longest programs for minutes on a loaded machine.
set_tests_properties(qemu_language_tests PROPERTIES TIMEOUT 3000 ENVIRONMENT "NIMBEX_TEST_TIMEOUT=900")
