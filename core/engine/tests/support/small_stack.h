// Runs a test body on a thread of its own with a small stack (512 KiB by default), so that a
// walk that recursed once per element of a deep structure would overflow it and crash the test.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace zorvial::engine::testing {

inline constexpr size_t kSmallStackBytes = 512 << 10;

inline void run_on_small_stack(const std::function<void()>& body,
                               size_t stack_bytes = kSmallStackBytes) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int created =
      pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace zorvial::engine::testing
