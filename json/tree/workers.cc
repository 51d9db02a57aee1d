// The plan of the threads that the writer and the sort start
// (json/tree/workers.h).

#include "json/tree/workers.h"

namespace json::internal {

ThreadPlan& Threads() {
  static ThreadPlan plan;
  return plan;
}

}  // namespace json::internal
