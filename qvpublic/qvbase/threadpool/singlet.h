// One process-wide instance of T under shared ownership, made on first use.
#pragma once

#include <memory>

template <class T>
class CSingleT : public std::enable_shared_from_this<T> {
 public:
  // Safe against concurrent first use; the instance lives as long as the process.
  static std::shared_ptr<T> Instance() {
    static const std::shared_ptr<T> instance = std::make_shared<T>();
    return instance;
  }
};
