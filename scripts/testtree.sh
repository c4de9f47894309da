# Sourced by test.sh and fuzz/run.sh: the tests' one build tree.

# Configures FOLDER with the preset "test" of CMakePresets.json. A tree that
# was configured with GCC (as test.sh once did) cannot change its compiler
# in place: its cache starts afresh.
configure_test_tree() { # FOLDER
    local folder=$1
    if [ -f "$folder/CMakeCache.txt" ] &&
        ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$folder/CMakeCache.txt"; then
        rm -rf "$folder/CMakeCache.txt" "$folder/CMakeFiles"
    fi
    cmake -S . -B "$folder" --preset test >/dev/null
}
