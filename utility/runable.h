// Task objects handed to worker threads and to the UI dispatcher.
#pragma once
#include <functional>
#include <utility>

namespace utility {

class Runable {
 public:
  virtual void release() { delete this; }
  virtual ~Runable() = default;
  virtual void run() = 0;
};

// Calls a member function without arguments on an object.
template <class T>
class MemberFuncRunable : public Runable {
 public:
  using Func = void (T::*)();
  MemberFuncRunable(T* obj, Func func) : obj_(obj), func_(func) {}
  void run() override { (obj_->*func_)(); }

 private:
  T* obj_;
  Func func_;
};

// Calls a member function with one bool argument on an object.
template <class T>
class MemberFuncRunable1 : public Runable {
 public:
  using Func = void (T::*)(bool);
  MemberFuncRunable1(T* obj, Func func, bool arg) : obj_(obj), func_(func), arg_(arg) {}
  void run() override { (obj_->*func_)(arg_); }

 private:
  T* obj_;
  Func func_;
  bool arg_;
};

class FunctionRunable : public Runable {
 public:
  explicit FunctionRunable(std::function<void()> fn) : fn_(std::move(fn)) {}
  void run() override {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};

template <class T>
Runable* makeRunable(T* obj, void (T::*func)()) {
  return new MemberFuncRunable<T>(obj, func);
}
template <class T>
Runable* makeRunable(T* obj, void (T::*func)(bool), bool arg) {
  return new MemberFuncRunable1<T>(obj, func, arg);
}
inline Runable* makeRunable(std::function<void()> fn) { return new FunctionRunable(std::move(fn)); }

}  // namespace utility
