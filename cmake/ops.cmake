# Libraries of the tray, shortcut and window-operation code in the shell core.
pkg_check_modules(KEYBINDER REQUIRED IMPORTED_TARGET keybinder-3.0)
pkg_check_modules(TV_XLIB REQUIRED IMPORTED_TARGET x11)
target_link_libraries(tv_shell_core PUBLIC PkgConfig::KEYBINDER PkgConfig::TV_XLIB)

# The native tests of the window operations and native events steer the program through this
# driver (see tests/native/ops_driver.cpp); it sits beside the program so tests find it there.
add_executable(tv-ops-driver "${CMAKE_SOURCE_DIR}/tests/native/ops_driver.cpp")
target_link_libraries(tv-ops-driver PRIVATE ${TV_CORE_WHOLE})

# Bridge benchmark (see bench/bridge.sh).
add_executable(tv-bridge-bench "${CMAKE_SOURCE_DIR}/bench/bridge_bench.cpp")
target_link_libraries(tv-bridge-bench PRIVATE ${TV_CORE_WHOLE})
