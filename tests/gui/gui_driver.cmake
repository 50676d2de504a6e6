# The GUI driver: a Windows program that starts the installer and checks it through Win32 calls.
# Built by tests/gui for this machine's tests and by tests/machine32 for the emulated machine's
# release run, from the same files.
function(quorvane_gui_driver)
  set(dir ${PROJECT_SOURCE_DIR}/tests/gui)
  add_executable(gui_driver ${dir}/gui_driver.cpp ${dir}/gui_window_scenarios.cpp
                            ${dir}/gui_install_scenarios.cpp ${dir}/gui_dialog_scenarios.cpp)
  target_compile_options(gui_driver PRIVATE -fexec-charset=CP1251)
endfunction()
