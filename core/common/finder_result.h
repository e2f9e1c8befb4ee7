// The result value of finder queries, image searches and input actions.
//
// Invariants:
//  1. A success carries an empty message and any number of values.
//  2. A failure carries a message and no values.
#ifndef BOX_CORE_COMMON_FINDER_RESULT_H_
#define BOX_CORE_COMMON_FINDER_RESULT_H_

#include <string>
#include <utility>
#include <vector>

namespace velmo {

template <typename T>
struct FinderResult {
  bool success = false;
  std::string message = "No result yet";
  std::vector<T> values;

  static FinderResult Success(std::vector<T> values = {}) {
    FinderResult r;
    r.success = true;
    r.message.clear();
    r.values = std::move(values);
    return r;
  }

  static FinderResult Failure(std::string message) {
    FinderResult r;
    r.success = false;
    r.message = std::move(message);
    return r;
  }
};

}  // namespace velmo

#endif  // BOX_CORE_COMMON_FINDER_RESULT_H_
