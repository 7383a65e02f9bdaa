// Every GL error a host context reports fails the running test, with the
// plugin call it happened in. A test that provokes errors on purpose says so
// with an AllowGLErrors in scope.
#pragma once

namespace orvtest {

class AllowGLErrors {
 public:
  AllowGLErrors();
  ~AllowGLErrors();
  AllowGLErrors(const AllowGLErrors&) = delete;
  AllowGLErrors& operator=(const AllowGLErrors&) = delete;
  // Errors reported while this was in scope (on any thread).
  unsigned long seen() const;

 private:
  unsigned long start;
};

}  // namespace orvtest
