// Clang thread-safety annotations. They expand to nothing on other compilers;
// a clang build with -Wthread-safety checks that guarded members are only
// touched with their mutex held.
#pragma once

#if defined(__clang__)
#define LUM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LUM_THREAD_ANNOTATION(x)
#endif

#define LUM_CAPABILITY(x) LUM_THREAD_ANNOTATION(capability(x))
#define LUM_SCOPED_CAPABILITY LUM_THREAD_ANNOTATION(scoped_lockable)
#define LUM_GUARDED_BY(x) LUM_THREAD_ANNOTATION(guarded_by(x))
#define LUM_PT_GUARDED_BY(x) LUM_THREAD_ANNOTATION(pt_guarded_by(x))
#define LUM_REQUIRES(...) LUM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LUM_EXCLUDES(...) LUM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define LUM_ACQUIRED_BEFORE(...) LUM_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define LUM_ACQUIRE(...) LUM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LUM_RELEASE(...) LUM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define LUM_NO_THREAD_SAFETY_ANALYSIS LUM_THREAD_ANNOTATION(no_thread_safety_analysis)
