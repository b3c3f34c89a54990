# The shared file, directory and INI functions, the system settings and the
# password scrambler; included by config/CMakeLists.txt.
add_library(vs_config_files STATIC FileFunctions.cpp PasswordScrambler.cpp SystemSettings.cpp)
target_link_libraries(vs_config_files PUBLIC vs_ini vs_platform)
