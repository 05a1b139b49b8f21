#pragma once
// The coroutine names the engine uses, from <coroutine>; a standard library that
// has only the Coroutines TS header (libc++ 13, the browser build's) gets them
// brought into std from there, which its clang accepts.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
