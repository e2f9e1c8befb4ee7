#include "driver/events/event_handler.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/common/logging.h"
#include "core/image/changed_regions.h"
#include "core/image/png.h"
#include "core/tree/tree_functions.h"
#include "driver/capture.h"

namespace velmo {

// A forced request: the waiting thread sleeps on it until a pass answers.
struct EventHandler::Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool answered = false;
  // The state the answering pass refreshed; null when none (a closed
  // window, a stopped handler).
  std::shared_ptr<WindowStateData> state;
};

// One window's share of a pass, as the snapshot found it.
struct EventHandler::WindowTask {
  platform::WindowHandle window = platform::kNoWindow;
  bool wants_new_image = false;
  bool wants_image_update = false;
  bool wants_tree = false;
  std::vector<std::shared_ptr<Waiter>> waiters;
};

namespace {

bool IsEmptyTree(const StateChange_Tree& tree) {
  return tree.has_component() && tree.component().children_size() == 0;
}

// The extent of a tree's root and its children as a rectangle of pixels:
// TreeBounds' right and bottom edges lie one past the last pixel.
Rectangle BoundsOf(const StateChange_Tree& tree) {
  const tree_utils::TreeExtent extent = tree_utils::TreeBounds(tree, 1);
  return Rectangle{
      extent.left, extent.top,
      static_cast<int>(static_cast<int64_t>(extent.right) - extent.left),
      static_cast<int>(static_cast<int64_t>(extent.bottom) - extent.top)};
}

}  // namespace

EventHandler::EventHandler(platform::Platform& platform, TreeBuilder build_tree,
                           std::function<void()> on_events)
    : EventHandler(platform, std::move(build_tree), std::move(on_events),
                   Options()) {}

EventHandler::EventHandler(platform::Platform& platform, TreeBuilder build_tree,
                           std::function<void()> on_events, Options options)
    : platform_(platform),
      build_tree_(std::move(build_tree)),
      on_events_(std::move(on_events)),
      options_(options) {}

EventHandler::~EventHandler() { Stop(); }

void EventHandler::Start() {
  std::lock_guard<std::mutex> lock(wake_mu_);
  if (stop_ || thread_.joinable()) return;
  thread_ = std::thread(&EventHandler::ThreadMain, this);
}

void EventHandler::Stop() {
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    stop_ = true;
  }
  wake_cv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
  std::map<platform::WindowHandle, std::vector<std::shared_ptr<Waiter>>> left;
  {
    std::lock_guard<std::mutex> lock(listener_mu_);
    stopped_ = true;
    left.swap(forced_);
  }
  for (const auto& [window, waiters] : left) Answer(waiters);
}

void EventHandler::ThreadMain() {
  // Tree builders prepare the thread themselves as well; preparing it here
  // keeps the apartment alive between passes.
  const bool prepared = platform_.accessibility().InitializeThread() >= 0;
  while (true) {
    {
      std::lock_guard<std::mutex> lock(wake_mu_);
      if (stop_) break;
    }
    if (const std::optional<std::string> lost = platform_.lost()) {
      // Nothing to watch any more: the loop ends as if stopped, answering
      // whoever waits for a pass.
      BOX_LOG_ERROR(log::kDriver) << "The update loop stops: " << *lost;
      Stop();
      break;
    }
    RunPass();
    std::unique_lock<std::mutex> lock(wake_mu_);
    wake_cv_.wait_for(lock, options_.wait, [this] { return wake_ || stop_; });
    if (stop_) break;
    wake_ = false;
  }
  if (prepared) platform_.accessibility().UninitializeThread();
}

std::shared_ptr<WindowStateData> EventHandler::GetUnsafeState(
    platform::WindowHandle window) {
  std::lock_guard<std::mutex> lock(states_mu_);
  std::shared_ptr<WindowStateData>& data = states_[window];
  if (!data) data = std::make_shared<WindowStateData>();
  BOX_LOG_TRACE(log::kDriver) << "GetUnsafeState hwnd:" << window;
  return data;
}

std::shared_ptr<WindowStateData> EventHandler::StateOfProcess(
    platform::WindowHandle window, platform::ProcessId process) {
  std::shared_ptr<WindowStateData> dropped;  // released after the lock
  std::lock_guard<std::mutex> lock(states_mu_);
  std::shared_ptr<WindowStateData>& data = states_[window];
  auto [known, first] = state_processes_.try_emplace(window, process);
  if (!first && known->second != process) {
    // Desktops give a closed window's handle to new windows (X reuses ids
    // within moments); the old picture and tree are not this window's, and
    // its listeners must get a first picture and a whole tree.
    BOX_LOG_DEBUG(log::kDriver)
        << "Window " << window << " now belongs to process " << process
        << "; its state starts anew";
    dropped = std::move(data);
    known->second = process;
  }
  if (!data) data = std::make_shared<WindowStateData>();
  return data;
}

ApplicationState EventHandler::GetState(platform::WindowHandle window) {
  return ApplicationState(GetUnsafeState(window));
}

ApplicationState EventHandler::GetStateForced(platform::WindowHandle window) {
  BOX_TRACE_FUNCTION(log::kDriver, "Get state forced ");
  // The state the pass refreshed, even when the table dropped it since
  // (the tree modes changed after the pass): the request was made before.
  if (std::shared_ptr<WindowStateData> state = WaitForState(window)) {
    return ApplicationState(std::move(state));
  }
  return GetState(window);
}

void EventHandler::RequestStateAndWait(platform::WindowHandle window) {
  WaitForState(window);
}

std::shared_ptr<WindowStateData> EventHandler::WaitForState(
    platform::WindowHandle window) {
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard<std::mutex> lock(listener_mu_);
    if (stopped_) return nullptr;
    forced_[window].push_back(waiter);
  }
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    wake_ = true;
  }
  wake_cv_.notify_all();
  std::unique_lock<std::mutex> lock(waiter->mu);
  waiter->cv.wait(lock, [&] { return waiter->answered; });
  return std::move(waiter->state);
}

void EventHandler::Requeue(platform::WindowHandle window,
                           const std::vector<std::shared_ptr<Waiter>>& waiters) {
  bool stopped = false;
  {
    std::lock_guard<std::mutex> lock(listener_mu_);
    stopped = stopped_;
    if (!stopped) {
      std::vector<std::shared_ptr<Waiter>>& queued = forced_[window];
      queued.insert(queued.end(), waiters.begin(), waiters.end());
    }
  }
  if (stopped) {
    Answer(waiters);
    return;
  }
  std::lock_guard<std::mutex> lock(wake_mu_);
  wake_ = true;  // no wait before the pass that answers
}

std::chrono::steady_clock::time_point EventHandler::Now() const {
  return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point EventHandler::LapStart() const {
  return options_.timings ? Now() : std::chrono::steady_clock::time_point{};
}

void EventHandler::Lap(PassTimings::Duration PassTimings::*stage,
                       std::chrono::steady_clock::time_point& since) const {
  if (!options_.timings) return;
  const auto now = Now();
  options_.timings->*stage += now - since;
  since = now;
}

bool EventHandler::TooOld(std::chrono::steady_clock::time_point time,
                          const platform::ElementChanges& changes) const {
  return !changes.complete && Now() - time > options_.tree_max_age;
}

std::shared_ptr<const StateChange_Tree> EventHandler::CurrentTree(
    platform::WindowHandle window,
    std::shared_ptr<const tree_utils::TreeSnapshot>* snapshot) {
  const std::shared_ptr<WindowStateData> data = GetUnsafeState(window);
  std::shared_ptr<const StateChange_Tree> tree;
  std::chrono::steady_clock::time_point time;
  uint64_t stamp = 0;
  {
    std::lock_guard<std::mutex> lock(data->mu);
    tree = data->tree;
    if (snapshot != nullptr) *snapshot = data->snapshot;
    time = data->tree_time;
    stamp = data->tree_stamp;
  }
  if (!tree) return nullptr;
  const platform::ElementChanges changes =
      platform_.accessibility().Changes(window);
  if (changes.stamp != stamp || TooOld(time, changes)) return nullptr;
  return tree;
}

void EventHandler::Answer(const std::vector<std::shared_ptr<Waiter>>& waiters,
                          const std::shared_ptr<WindowStateData>& state) {
  for (const std::shared_ptr<Waiter>& waiter : waiters) {
    {
      std::lock_guard<std::mutex> lock(waiter->mu);
      waiter->answered = true;
      waiter->state = state;
    }
    waiter->cv.notify_all();
  }
}

ListenerId EventHandler::AddListener(platform::WindowHandle window,
                                     const std::string& name) {
  std::lock_guard<std::mutex> lock(listener_mu_);
  const ListenerId id = next_listener_id_++;
  listeners_[window][name] = id;
  return id;
}

void EventHandler::RemoveListener(platform::WindowHandle window,
                                  const std::string& name) {
  std::lock_guard<std::mutex> lock(listener_mu_);
  auto found = listeners_.find(window);
  if (found == listeners_.end()) return;
  found->second.erase(name);
  if (found->second.empty()) listeners_.erase(found);
}

void EventHandler::RemoveAllListeners(platform::WindowHandle window) {
  std::lock_guard<std::mutex> lock(listener_mu_);
  listeners_.erase(window);
}

std::optional<ListenerId> EventHandler::GetListener(
    platform::WindowHandle window, const std::string& name) {
  std::lock_guard<std::mutex> lock(listener_mu_);
  auto found = listeners_.find(window);
  if (found == listeners_.end()) return std::nullopt;
  auto entry = found->second.find(name);
  if (entry == found->second.end()) return std::nullopt;
  return entry->second;
}

std::set<ListenerId> EventHandler::ListenerIds() {
  std::lock_guard<std::mutex> lock(listener_mu_);
  std::set<ListenerId> ids;
  for (const auto& [window, names] : listeners_) {
    for (const auto& [name, id] : names) ids.insert(id);
  }
  return ids;
}

void EventHandler::AddGuardLoop(platform::WindowHandle window) {
  std::lock_guard<std::mutex> lock(listener_mu_);
  guard_windows_.insert(window);
}

void EventHandler::RemoveGuardLoop(platform::WindowHandle window) {
  std::lock_guard<std::mutex> lock(listener_mu_);
  guard_windows_.erase(window);
}

void EventHandler::Suspend(platform::WindowHandle window) {
  GetStateForced(window).Release();
  std::lock_guard<std::mutex> lock(listener_mu_);
  suspended_.insert(window);
}

void EventHandler::Resume(platform::WindowHandle window) {
  std::lock_guard<std::mutex> lock(listener_mu_);
  suspended_.erase(window);
  resumed_.insert(window);
}

void EventHandler::DiscardStates() {
  std::map<platform::WindowHandle, std::shared_ptr<WindowStateData>> dropped;
  {
    std::lock_guard<std::mutex> lock(states_mu_);
    dropped.swap(states_);
    state_processes_.clear();
    discards_.fetch_add(1);
  }
  // The pictures and trees are released here, outside the mutex.
}

std::vector<Event> EventHandler::TakeEvents() {
  std::deque<Event> taken;
  {
    std::lock_guard<std::mutex> lock(queue_mu_);
    taken.swap(queue_);
  }
  return std::vector<Event>(std::make_move_iterator(taken.begin()),
                            std::make_move_iterator(taken.end()));
}

void EventHandler::Enqueue(std::vector<Event> events) {
  if (events.empty()) return;
  std::lock_guard<std::mutex> lock(queue_mu_);
  for (Event& event : events) {
    if (event.type != EventType::kTreeUpdate && !CoalesceImage(event)) {
      continue;
    }
    queue_.push_back(std::move(event));
  }
}

// While the main thread does not take events, every pass of a changing
// window would queue another capture: the queue is bounded per window by
// keeping only the latest picture. A queued region whose picture is older
// is read from the latest one instead: a listener that applies every region
// then ends with the latest picture all the same.
bool EventHandler::CoalesceImage(Event& event) {
  const platform::WindowHandle window = event.window;
  const auto is_image = [window](const Event& queued) {
    return queued.window == window && queued.type != EventType::kTreeUpdate;
  };
  if (event.type == EventType::kNewImage) {
    std::erase_if(queue_, is_image);
    return true;
  }
  // A queued newImage stands for the whole picture: it takes the latest.
  for (Event& queued : queue_) {
    if (is_image(queued) && queued.type == EventType::kNewImage) {
      if (queued.picture != event.picture) {
        queued.picture = event.picture;
        queued.png.clear();
      }
      return false;
    }
  }
  // The regions of one pass are queued as they are; only a pass whose
  // window still has events of an earlier pass queued coalesces.
  const bool earlier = std::any_of(
      queue_.begin(), queue_.end(), [&](const Event& queued) {
        return is_image(queued) && queued.picture != event.picture;
      });
  if (!earlier) return true;
  size_t count = 1;
  Rectangle bounds = event.region;
  for (Event& queued : queue_) {
    if (!is_image(queued)) continue;
    ++count;
    bounds = bounds.Combine(queued.region);
    if (queued.picture != event.picture) {
      queued.picture = event.picture;
      queued.png.clear();
    }
  }
  if (count <= options_.max_queued_regions) return true;
  // Too many regions: one that covers them all.
  std::erase_if(queue_, is_image);
  event.region = bounds;
  event.position = Point{bounds.x, bounds.y};
  event.png.clear();
  return true;
}

std::vector<EventHandler::WindowTask> EventHandler::TakeSnapshot() {
  std::map<platform::WindowHandle, WindowTask> tasks;
  std::lock_guard<std::mutex> lock(listener_mu_);
  for (const auto& [window, names] : listeners_) {
    WindowTask& task = tasks[window];
    task.window = window;
    for (const auto& [name, id] : names) {
      if (name == kNewImageEvent) task.wants_new_image = true;
      if (name == kImageUpdateEvent) task.wants_image_update = true;
      if (name == kTreeUpdateEvent || name == kNewTreeEvent ||
          name == kGuardLoopEvent) {
        task.wants_tree = true;
      }
    }
  }
  for (platform::WindowHandle window : guard_windows_) {
    WindowTask& task = tasks[window];
    task.window = window;
    task.wants_tree = true;
  }
  for (auto& [window, waiters] : forced_) {
    WindowTask& task = tasks[window];
    task.window = window;
    task.wants_tree = true;
    task.waiters = std::move(waiters);
  }
  forced_.clear();
  std::vector<WindowTask> ordered;
  ordered.reserve(tasks.size());
  for (auto& [window, task] : tasks) ordered.push_back(std::move(task));
  return ordered;
}

void EventHandler::RunPass() {
  auto lap = LapStart();
  const std::vector<WindowTask> tasks = TakeSnapshot();
  for (const WindowTask& task : tasks) {
    const uint64_t discards = discards_.load();
    std::shared_ptr<WindowStateData> refreshed;
    try {
      if (!platform_.windows().IsWindow(task.window)) {
        BOX_LOG_DEBUG(log::kDriver)
            << "Window " << task.window
            << " is no more removing from event listeners";
        ForgetWindow(task.window);
      } else {
        refreshed = Step(task);
      }
    } catch (const std::exception& e) {
      // The loop outlives any one window's failure.
      BOX_LOG_ERROR(log::kDriver)
          << "Updating window " << task.window << " failed: " << e.what();
    }
    if (discards_.load() != discards && !task.waiters.empty()) {
      // The states were dropped while the step ran (the tree modes
      // changed): it stored into a dropped state, and the table has none
      // for the window. The next pass answers.
      Requeue(task.window, task.waiters);
    } else {
      Answer(task.waiters, refreshed);
    }
  }
  RemoveClosedStates();
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(queue_mu_);
    pending = !queue_.empty();
  }
  if (pending && on_events_) on_events_();
  if (options_.timings) ++options_.timings->passes;
  Lap(&PassTimings::pass, lap);
}

void EventHandler::ForgetWindow(platform::WindowHandle window) {
  {
    std::lock_guard<std::mutex> lock(listener_mu_);
    listeners_.erase(window);
    guard_windows_.erase(window);
    suspended_.erase(window);
    resumed_.erase(window);
  }
  // Before the window's forced requests are answered: they get a new, empty
  // state, not the closed window's last tree.
  std::shared_ptr<WindowStateData> dropped;
  std::lock_guard<std::mutex> lock(states_mu_);
  auto found = states_.find(window);
  if (found != states_.end()) {
    dropped = std::move(found->second);
    states_.erase(found);
  }
  state_processes_.erase(window);
}

void EventHandler::RemoveClosedStates() {
  std::vector<platform::WindowHandle> windows;
  {
    std::lock_guard<std::mutex> lock(states_mu_);
    for (const auto& [window, data] : states_) windows.push_back(window);
  }
  std::vector<platform::WindowHandle> closed;
  for (platform::WindowHandle window : windows) {
    if (!platform_.windows().IsWindow(window)) closed.push_back(window);
  }
  if (closed.empty()) return;
  std::vector<std::shared_ptr<WindowStateData>> dropped;
  std::lock_guard<std::mutex> lock(states_mu_);
  for (platform::WindowHandle window : closed) {
    state_processes_.erase(window);
    auto found = states_.find(window);
    if (found == states_.end()) continue;
    dropped.push_back(std::move(found->second));
    states_.erase(found);
  }
}

std::shared_ptr<WindowStateData> EventHandler::Step(const WindowTask& task) {
  const std::shared_ptr<WindowStateData> data = StateOfProcess(
      task.window, platform_.windows().GetWindowProcessId(task.window));
  std::shared_ptr<const Image> previous_image;
  Point previous_origin;
  std::shared_ptr<const StateChange_Tree> old_tree;
  std::shared_ptr<const tree_utils::TreeSnapshot> old_snapshot;
  Rectangle old_bounds;
  std::chrono::steady_clock::time_point old_time;
  uint64_t old_stamp = 0;
  {
    std::lock_guard<std::mutex> lock(data->mu);
    previous_image = data->image;
    previous_origin = data->image_origin;
    old_tree = data->tree;
    old_snapshot = data->snapshot;
    old_bounds = data->bounds;
    old_time = data->tree_time;
    old_stamp = data->tree_stamp;
  }
  // Read before anything is built: a change made while the tree is built
  // moves the stamp past the one stored with it. Only trees need it.
  const platform::ElementChanges changes =
      task.wants_tree ? platform_.accessibility().Changes(task.window)
                      : platform::ElementChanges{old_stamp, true};
  const auto begun = Now();

  std::shared_ptr<const Image> image = previous_image;
  const bool changed =
      UpdateImage(task, *data, previous_image, previous_origin, &image);
  // A state without a tree is rebuilt like one with an empty tree: otherwise
  // a window whose first build failed, or that was suspended at its first
  // capture, would wait for a pixel change that may never come.
  const bool needs_tree = !old_tree || IsEmptyTree(*old_tree);
  // The pixels do not tell everything: an application may rename or add an
  // element without a visible change, or fill in its accessibility after it
  // drew. Its change stamp tells; where it may not, a forced request (the
  // answer to getTree, find or extract) does not get a tree too old.
  const bool stale =
      old_tree && (changes.stamp != old_stamp ||
                   (!task.waiters.empty() && TooOld(old_time, changes)));
  bool resumed = false;
  bool suspended = false;
  {
    std::lock_guard<std::mutex> lock(listener_mu_);
    resumed = resumed_.count(task.window) > 0;
    suspended = suspended_.count(task.window) > 0;
  }
  if ((changed || resumed || needs_tree || stale) && !suspended &&
      task.wants_tree) {
    UpdateTree(task, *data, old_tree, old_snapshot, old_bounds,
               std::move(image), changes.stamp, begun);
    // Let go here rather than on return, so that the timings can tell it:
    // a replaced tree of many elements is not free to destroy.
    auto lap = LapStart();
    old_tree.reset();
    old_snapshot.reset();
    Lap(&PassTimings::release, lap);
    if (resumed) {
      std::lock_guard<std::mutex> lock(listener_mu_);
      resumed_.erase(task.window);
    }
  }
  return data;
}

bool EventHandler::UpdateImage(const WindowTask& task, WindowStateData& data,
                               const std::shared_ptr<const Image>& previous,
                               Point previous_origin,
                               std::shared_ptr<const Image>* current) {
  auto lap = LapStart();
  const platform::Rect bounds = GetApplicationBounds(platform_, task.window);
  const Point origin{bounds.left, bounds.top};
  Image captured = CaptureApplication(platform_, task.window);
  Lap(&PassTimings::capture, lap);
  if (captured.IsEmpty()) return false;
  auto image = std::make_shared<const Image>(std::move(captured));

  std::vector<Rectangle> regions;
  const bool compared =
      previous && changed_regions_.Find(*previous, *image,
                                        options_.merge_distance, regions);
  Lap(&PassTimings::compare, lap);
  std::vector<Event> events;
  if (!compared) {
    Event event;
    event.type = EventType::kNewImage;
    event.window = task.window;
    if (task.wants_new_image) {
      event.png = WritePng(*image);
    }
    // Kept with the PNG too: a later pass may have to re-read it.
    event.picture = image;
    // A picture that cannot be encoded is stored but not sent.
    if (!task.wants_new_image || !event.png.empty()) {
      events.push_back(std::move(event));
    }
  } else {
    if (regions.empty()) {
      // The same pixels elsewhere on the screen: no image event, but the
      // tree's screen coordinates are stale.
      if (origin == previous_origin) return false;
      std::lock_guard<std::mutex> lock(data.mu);
      data.image_origin = origin;
      return true;
    }
    for (const Rectangle& region : regions) {
      Event event;
      event.type = EventType::kImageUpdate;
      event.window = task.window;
      event.position = Point{region.x, region.y};
      event.region = region;
      if (task.wants_image_update) {
        const Image part = image->GetSubImage(region);
        if (part.IsEmpty()) continue;
        event.png = WritePng(part);
        if (event.png.empty()) continue;
      }
      event.picture = image;
      events.push_back(std::move(event));
    }
  }
  {
    std::lock_guard<std::mutex> lock(data.mu);
    data.image = image;
    data.image_origin = origin;
  }
  *current = std::move(image);
  Enqueue(std::move(events));
  Lap(&PassTimings::image_events, lap);
  return true;
}

void EventHandler::UpdateTree(
    const WindowTask& task, WindowStateData& data,
    const std::shared_ptr<const StateChange_Tree>& old_tree,
    const std::shared_ptr<const tree_utils::TreeSnapshot>& old_snapshot,
    const Rectangle& old_bounds, std::shared_ptr<const Image> image,
    uint64_t stamp, std::chrono::steady_clock::time_point begun) {
  auto lap = LapStart();
  std::shared_ptr<const StateChange_Tree> tree =
      build_tree_(task.window, std::move(image));
  Lap(&PassTimings::build, lap);
  if (!tree) return;
  if (options_.timings) ++options_.timings->trees;
  const Rectangle bounds = BoundsOf(*tree);
  const Point corner{bounds.x, bounds.y};
  // Kept beside the tree so that the next pass diffs by sub-tree hashes.
  auto snapshot = std::make_shared<const tree_utils::TreeSnapshot>(
      tree_utils::TreeSnapshot::FromProto(*tree));
  Lap(&PassTimings::snapshot, lap);

  std::vector<Event> events;
  if (old_tree && old_bounds == bounds) {
    tree_utils::TreeDiff diff =
        old_snapshot ? tree_utils::DiffSnapshots(*old_snapshot, *snapshot)
                     : tree_utils::DiffTrees(*old_tree, *tree);
    Lap(&PassTimings::diff, lap);
    if (!diff.success) {
      // Too deep to hand out; the old tree stays as it was.
      BOX_LOG_ERROR(log::kDriver)
          << "Tree of window " << task.window << " refused: " << diff.message;
      return;
    }
    for (tree_utils::TreeDifference& difference : diff.differences) {
      Event event;
      event.type = EventType::kTreeUpdate;
      event.window = task.window;
      event.position = corner;
      event.location = std::move(difference.location);
      event.tree =
          std::make_shared<const StateChange_Tree>(std::move(difference.tree));
      events.push_back(std::move(event));
    }
  } else {
    Event event;
    event.type = EventType::kTreeUpdate;
    event.window = task.window;
    event.position = corner;
    event.tree = tree;
    events.push_back(std::move(event));
  }
  {
    std::lock_guard<std::mutex> lock(data.mu);
    data.tree = std::move(tree);
    data.snapshot = std::move(snapshot);
    data.bounds = bounds;
    data.tree_time = begun;
    data.tree_stamp = stamp;
  }
  Enqueue(std::move(events));
  Lap(&PassTimings::tree_events, lap);
}

}  // namespace velmo
