// Leaks the leak checker is told to overlook in the sanitizer builds of the
// two windowed programs: memory the system's own libraries keep to the end
// of the process on purpose, which no change of ours can free. Everything
// else still counts, so the end-to-end runs catch leaks of our own.

extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_options();

extern "C" const char* __lsan_default_suppressions() {
    // The message bus client that the window library opens keeps one
    // buffer for the life of the process.
    return "leak:libdbus-1.so\n";
}

// The list of what was overlooked would otherwise end up on standard error,
// where the programs' own messages are checked.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
