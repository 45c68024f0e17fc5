# One commit builds the same bytes in any folder.
#
# The paths the compiler writes (__FILE__, the debug information and so the
# RVDATA unit names and crash reports) are relative to the repository root:
# a source reads "installer/main.cpp", a file the build makes
# "build/installer/generated/installer/ServerSettings.h" (named as in
# scripts/test's build folder, wherever the build is). Debug information
# takes relative paths as relative to the folder a unit was compiled in, so
# that folder (each target's binary folder) is named ".", the repository
# root, and the files inside it keep their own names. The compiler takes the
# last matching map.
#
# The link time stamp and the RVDATA build time come from SOURCE_DATE_EPOCH
# when the environment sets it (scripts/lib/build.sh sets the commit's time):
# the linker and tools/rvdata read it themselves.
set(binary_folder_in_build
    "$<PATH:NORMAL_PATH,build/$<PATH:RELATIVE_PATH,$<TARGET_PROPERTY:BINARY_DIR>,${PROJECT_BINARY_DIR}>/>")
add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/
    -fdebug-prefix-map=$<TARGET_PROPERTY:BINARY_DIR>=.
    -ffile-prefix-map=$<TARGET_PROPERTY:BINARY_DIR>/=${binary_folder_in_build})
unset(binary_folder_in_build)
