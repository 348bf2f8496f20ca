// ThreadSanitizer cannot see the reference count of std::exception_ptr (it
// lives in the uninstrumented C++ runtime), so an exception whose last
// reference is dropped on the runtime's reply thread after the caller read
// it looks like a race. Only that release is suppressed.

extern "C" const char* __tsan_default_suppressions() {
    return "race:std::__exception_ptr::exception_ptr::_M_release\n";
}
