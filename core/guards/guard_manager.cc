#include "core/guards/guard_manager.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "contract/contract.h"
#include "core/common/logging.h"

namespace velmo {
namespace {

using contract::Request_Guard;
using contract::Request_Guards;
using contract::Request_GuardType;

std::string Describe(const Request_Guard& g) {
  return "Guard " + std::to_string(g.id()) + " (" +
         contract::Request_GuardType_Name(g.type()) + "): ";
}

// The threshold text read like std::stoi in base 10; the failures keep the
// texts of std::stoi's exceptions.
FinderResult<int32_t> ReadThreshold(const std::string& text) {
  try {
    return FinderResult<int32_t>::Success({std::stoi(text, nullptr, 10)});
  } catch (const std::out_of_range&) {
    return FinderResult<int32_t>::Failure(kThresholdOutOfRangeMessage);
  } catch (const std::invalid_argument&) {
    return FinderResult<int32_t>::Failure(kInvalidThresholdMessage);
  }
}

// A guard as requested, checked but not yet created.
struct CheckedGuard {
  Request_GuardType type;
  int32_t id;
  int32_t choiceId;
  std::shared_ptr<const Finder> finder;  // finder-based kinds
  int32_t threshold = 0;                 // TREE_STOPS_CHANGING
};

}  // namespace

GuardManager::GuardManager(TimerFactory timer_factory, MonotonicClock clock)
    : timer_factory_(std::move(timer_factory)), clock_(std::move(clock)) {}

GuardManager::~GuardManager() = default;

void GuardManager::NotifyStateChange(int changed) {
  // A guard's report may install a new set; the old list must stay valid
  // while it is walked, and the old guards must not hear of the change.
  const std::vector<std::shared_ptr<Guard>> guards = guards_;
  const uint64_t generation = generation_;
  for (const std::shared_ptr<Guard>& guard : guards) {
    if (generation_ != generation) return;
    guard->OnStateChange(changed);
  }
}

FinderResult<std::shared_ptr<Guard>> GuardManager::Add(
    const unsigned char* data, int size) {
  using Result = FinderResult<std::shared_ptr<Guard>>;
  Request_Guards request;
  if (size < 0 || !ParseContract(data, static_cast<size_t>(size), &request)) {
    BOX_LOG_ERROR(log::kFinder) << kInvalidGuardsMessage;
    return Result::Failure(kInvalidGuardsMessage);
  }

  // Everything that can fail is checked before anything changes, so that a
  // refused request leaves the installed set, and the hub's view of it, as
  // they were.
  std::vector<CheckedGuard> checked;
  for (const Request_Guard& g : request.guard()) {
    CheckedGuard candidate{g.type(), g.id(), g.choiceid(), nullptr};
    switch (g.type()) {
      case contract::Request_GuardType_LOCATION_FOUND:
      case contract::Request_GuardType_LOCATION_NOT_FOUND:
      case contract::Request_GuardType_LOCATION_REMOVED:
      case contract::Request_GuardType_TREE_STOPS_CHANGING:
        break;
      default: {
        // Skipping it would leave its waiter waiting for ever.
        const std::string message = "Guard " + std::to_string(g.id()) +
                                    " (type " + std::to_string(g.type()) +
                                    "): " + kUnknownGuardTypeMessage;
        BOX_LOG_ERROR(log::kFinder) << message;
        return Result::Failure(message);
      }
    }
    if (g.argument_size() == 0) {
      const std::string message = Describe(g) + kGuardWithoutArgumentMessage;
      BOX_LOG_ERROR(log::kFinder) << message;
      return Result::Failure(message);
    }
    const std::string& argument = g.argument(0).argument();
    if (g.type() == contract::Request_GuardType_TREE_STOPS_CHANGING) {
      FinderResult<int32_t> threshold = ReadThreshold(argument);
      if (!threshold.success) {
        BOX_LOG_ERROR(log::kFinder) << Describe(g) << "threshold \"" << argument
                                    << "\": " << threshold.message;
        return Result::Failure(threshold.message);
      }
      candidate.threshold = threshold.values.front();
    } else {
      std::string error;
      candidate.finder = Finder::create(
          reinterpret_cast<const unsigned char*>(argument.data()),
          static_cast<int>(argument.size()), &error);
      if (!candidate.finder) {
        const std::string message = Describe(g) + error;
        BOX_LOG_ERROR(log::kFinder) << message;
        return Result::Failure(message);
      }
    }
    checked.push_back(std::move(candidate));
  }

  const std::weak_ptr<GuardManager> self = weak_from_this();
  std::vector<std::shared_ptr<Guard>> guards;
  guards.reserve(checked.size());
  for (CheckedGuard& candidate : checked) {
    switch (candidate.type) {
      case contract::Request_GuardType_LOCATION_FOUND:
        guards.push_back(std::make_shared<LocationFoundGuard>(
            candidate.id, candidate.choiceId, self,
            std::move(candidate.finder)));
        break;
      case contract::Request_GuardType_LOCATION_NOT_FOUND:
        guards.push_back(std::make_shared<LocationNotFoundGuard>(
            candidate.id, candidate.choiceId, self,
            std::move(candidate.finder)));
        break;
      case contract::Request_GuardType_LOCATION_REMOVED:
        guards.push_back(std::make_shared<LocationRemovedGuard>(
            candidate.id, candidate.choiceId, self,
            std::move(candidate.finder)));
        break;
      default:
        guards.push_back(TreeStopsChangingGuard::Create(
            candidate.id, candidate.choiceId, self, candidate.threshold,
            timer_factory_, clock_));
        break;
    }
  }

  BOX_LOG_DEBUG(log::kFinder) << "Adding " << guards.size() << " guard(s).";
  InstallScope installing(*this);
  DropPendingReport();
  const uint64_t generation = ++generation_;
  for (const std::shared_ptr<Guard>& guard : guards) {
    guard->generation_ = generation;
  }
  guards_ = guards;  // releases the earlier set
  active_ = true;

  for (const std::shared_ptr<Guard>& guard : guards) {
    if (generation_ != generation) break;  // a report installed the next set
    if (dynamic_cast<FinderBasedGuard*>(guard.get()) != nullptr) {
      EvaluateGuard(guard, false);
    }
  }
  return Result::Success(std::move(guards));
}

void GuardManager::Clear() {
  ++generation_;
  DropPendingReport();
  guards_.clear();
}

void GuardManager::DropPendingReport() {
  pending_.reset();
  pending_timer_.reset();
}

bool GuardManager::ReportSatisfied(Guard& guard) {
  if (!active_ || guard.generation_ != generation_) return false;
  active_ = false;
  if (installing_ == 0) {
    GuardSatisfied(guard);
    return true;
  }
  // Inside the install: the report must not run the caller's callback
  // while the install is still on the stack (a callback that installs its
  // guard again would nest without end).
  pending_ = guard.shared_from_this();
  const std::weak_ptr<GuardManager> self = weak_from_this();
  pending_timer_ = timer_factory_([self] {
    if (std::shared_ptr<GuardManager> manager = self.lock()) {
      manager->DeliverPendingReport();
    }
  });
  if (pending_timer_) {
    pending_timer_->Start(0);
  } else {
    BOX_LOG_ERROR(log::kFinder)
        << "No timer for the report of guard " << guard.id();
    pending_.reset();
  }
  return true;
}

void GuardManager::DeliverPendingReport() {
  std::shared_ptr<Guard> guard = std::move(pending_);
  // Released when this callback of it returns (timers allow that); the
  // report may start the next pending report meanwhile.
  const std::unique_ptr<Timer> timer = std::move(pending_timer_);
  if (!guard || guard->generation_ != generation_) return;
  GuardSatisfied(*guard);
}

}  // namespace velmo
