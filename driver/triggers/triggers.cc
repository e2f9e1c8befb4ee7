#include "driver/triggers/triggers.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string_view>
#include <utility>

#include "core/common/logging.h"
#include "driver/application_info.h"
#include "driver/capture.h"
#include "driver/input/key_names.h"
#include "driver/input/mouse.h"
#include "driver/tree_modes/tree_modes.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using platform::HookResult;
using platform::WindowHandle;

constexpr char kClickedAttribute[] = "velmo_clicked";

// The button of a physical button message, or -1 for any other message.
int32_t ButtonOf(uint32_t message, bool* down) {
  switch (message) {
    case platform::kWmLButtonDown:
    case platform::kWmLButtonUp:
      *down = message == platform::kWmLButtonDown;
      return 0;
    case platform::kWmRButtonDown:
    case platform::kWmRButtonUp:
      *down = message == platform::kWmRButtonDown;
      return 1;
    case platform::kWmMButtonDown:
    case platform::kWmMButtonUp:
      *down = message == platform::kWmMButtonDown;
      return 2;
    default:
      return -1;
  }
}

// The evaluation's own capture, so the finder's image stage sees the very
// picture the tree was built from.
class CapturedImageProxy final : public ImageProxy {
 public:
  CapturedImageProxy(std::shared_ptr<const Image> image, Point origin)
      : image_(std::move(image)), origin_(origin) {}
  std::shared_ptr<const Image> GetImage() override { return image_; }
  Point GetOrigin() override { return origin_; }

 private:
  std::shared_ptr<const Image> image_;
  Point origin_;
};

void CallSafely(TriggerCallback& callback, const TriggerIds* ids) {
  try {
    callback.Call(ids);
  } catch (const std::exception& e) {
    BOX_LOG_ERROR(log::kDriver)
        << "Exception invoking callback. Message " << e.what();
  } catch (...) {
    BOX_LOG_ERROR(log::kDriver)
        << "Unknown exception! - ignored but somebody did not get a callback";
  }
}

}  // namespace

// A registered hot key; unregistered by ClearTriggers or, failing that, when
// destroyed.
class TriggerManager::HotKey {
 public:
  HotKey(platform::MessagePump& pump, int32_t hot_key_id, int32_t id,
         int32_t choice_id, uint32_t vk, uint32_t modifiers,
         std::shared_ptr<TriggerCallback> callback)
      : pump_(pump),
        hot_key_id_(hot_key_id),
        id_(id),
        choice_id_(choice_id),
        vk_(vk),
        modifiers_(modifiers),
        callback_(std::move(callback)) {}
  ~HotKey() { Unregister(); }
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  void Unregister() {
    if (!registered_) return;
    registered_ = false;
    BOX_LOG_TRACE(log::kDriver)
        << "Unregistering hot key with id " << hot_key_id_;
    platform::ErrorCode error = 0;
    if (!pump_.UnregisterHotKey(hot_key_id_, &error)) {
      BOX_LOG_ERROR(log::kDriver) << "Failed to unregister hot key " << error;
    }
  }

  int32_t hot_key_id() const { return hot_key_id_; }
  uint32_t modifiers() const { return modifiers_; }
  const std::shared_ptr<TriggerCallback>& callback() const { return callback_; }

 private:
  platform::MessagePump& pump_;
  int32_t hot_key_id_;
  [[maybe_unused]] int32_t id_;
  [[maybe_unused]] int32_t choice_id_;
  [[maybe_unused]] uint32_t vk_;
  uint32_t modifiers_;
  std::shared_ptr<TriggerCallback> callback_;
  bool registered_ = true;
};

void MarkClickedComponents(StateChange_Tree& tree, Point point) {
  std::vector<StateChange_Tree*> stack = {&tree};
  while (!stack.empty()) {
    StateChange_Tree* node = stack.back();
    stack.pop_back();
    if (!node->has_component()) continue;
    StateChange_Tree_Component* c = node->mutable_component();
    if (c->has_derivedattributes() &&
        c->derivedattributes().has_boundingbox()) {
      const BoundingBox& b = c->derivedattributes().boundingbox();
      const int64_t x = point.x;
      const int64_t y = point.y;
      if (x >= b.x() && y >= b.y() && x <= int64_t{b.x()} + b.width() &&
          y <= int64_t{b.y()} + b.height()) {
        Attribute* a = c->mutable_derivedattributes()->add_attributes();
        a->set_key(kClickedAttribute);
        a->set_value("true");
      }
    }
    for (StateChange_Tree& child : *c->mutable_children()) {
      stack.push_back(&child);
    }
  }
}

uint32_t HotKeyModifiers(int32_t bits) {
  uint32_t modifiers = 0;
  if (bits & 1) modifiers |= platform::kModShift;
  if (bits & 2) modifiers |= platform::kModAlt;
  if (bits & 4) modifiers |= platform::kModControl;
  if (bits & 8) modifiers |= platform::kModWin;
  return modifiers;
}

void ClickEvaluation::Execute(platform::Platform& platform) {
  // Decided however Execute ends, an exception included.
  struct Decide {
    ClickEvaluation* evaluation;
    ~Decide() { evaluation->Decide(); }
  } decide{this};
  platform::WindowSystem& windows = platform.windows();
  const WindowHandle clicked = windows.WindowFromPoint(point_);
  const WindowHandle window = windows.GetRootAncestor(clicked);
  // The bare desktop is no application, whatever a selector accepts.
  if (window == platform::kNoWindow) return;
  const ApplicationInfo info = GetApplicationInfo(platform, window);

  auto application_tree = std::make_shared<StateChange_Tree>();
  {
    const tree_utils::ExtractSettings settings = DefaultTreeSettings();
    tree_utils::TreeNodeBuilder root(settings, application_tree.get());
    tree_utils::TreeNodeBuilder application = root.AddChild();
    DescribeApplication(info, application);
  }
  const std::shared_ptr<const StateChange_Tree> selectable =
      std::move(application_tree);

  // Captured and built once, for the first trigger that needs a component.
  std::shared_ptr<const Image> image;
  std::shared_ptr<const StateChange_Tree> tree;
  bool built = false;

  for (const auto& trigger : triggers_) {
    if (trigger->button != button_ || !trigger->finder) continue;
    const Finder& finder = *trigger->finder;
    const FinderResult<TreeSearchResult> applications =
        finder.applicationSelector().Select(selectable);
    if (!applications.success || applications.values.empty()) continue;

    if (finder.componentSelector().tokens().empty()) {
      BOX_LOG_DEBUG(log::kDriver) << "Detected click on application";
      fired_.push_back({trigger, {info.id, ""}});
      continue;
    }
    if (!built) {
      built = true;
      Image captured = CaptureApplication(platform, window);
      if (captured.IsEmpty()) {
        BOX_LOG_ERROR(log::kDriver) << "Unable to capture application "
                                    << info.id << " for a click trigger";
        return;
      }
      image = std::make_shared<const Image>(std::move(captured));
      std::shared_ptr<StateChange_Tree> built_tree =
          BuildTree(platform, window, image);
      if (built_tree) {
        MarkClickedComponents(*built_tree, point_);
        tree = std::move(built_tree);
      }
    }
    if (!tree) continue;
    const platform::Rect bounds = GetApplicationBounds(platform, window);
    CapturedImageProxy proxy(image, Point{bounds.left, bounds.top});
    const FinderResult<Location> locations = finder.findLocations(tree, proxy);
    if (!locations.success || locations.values.empty()) continue;
    BOX_LOG_DEBUG(log::kDriver) << "Detected click on component";
    fired_.push_back(
        {trigger, {info.id, locations.values.front().path.ToNodeId()}});
  }
}

void ClickEvaluation::Decide() {
  const bool blocks = std::any_of(
      fired_.begin(), fired_.end(),
      [](const FiredTrigger& fired) { return fired.trigger->blockClick; });
  {
    std::lock_guard<std::mutex> lock(decision_mu_);
    decision_ = blocks;
  }
  decided_.notify_all();
}

std::optional<bool> ClickEvaluation::WaitForDecision(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(decision_mu_);
  decided_.wait_until(lock, deadline, [this] { return decision_.has_value(); });
  return decision_;
}

std::chrono::milliseconds HoldTimeoutSetting(const char* value) {
  if (value == nullptr || *value == 0) return kDefaultHoldTimeout;
  const std::string_view text(value);
  int64_t ms = -1;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end != text.data() + text.size() || ms < 0 ||
      std::chrono::milliseconds(ms) > kMaxHoldTimeout) {
    BOX_LOG_WARNING(log::kDriver)
        << kHoldTimeoutVariable << " is \"" << value
        << "\", not a number of milliseconds from 0 to "
        << kMaxHoldTimeout.count() << "; " << kDefaultHoldTimeout.count()
        << " ms it is";
    return kDefaultHoldTimeout;
  }
  return std::chrono::milliseconds(ms);
}

TriggerManager::TriggerManager(platform::Platform& platform, MessageLoop& loop,
                               Input& input, ClickEvaluationRunner& runner,
                               std::chrono::milliseconds hold_timeout)
    : platform_(platform),
      loop_(loop),
      input_(input),
      runner_(runner),
      hold_timeout_(hold_timeout) {}

TriggerManager::~TriggerManager() {
  if (hook_ != platform::kNoHook) platform_.hooks().RemoveHook(hook_);
  for (const auto& hot_key : hot_keys_) hot_key->Unregister();
}

FinderResult<bool> TriggerManager::AddTrigger(
    const contract::Request_Trigger& trigger,
    std::shared_ptr<TriggerCallback> callback) {
  switch (trigger.type()) {
    case contract::Request_TriggerType_MOUSE_CLICK:
      return AddMouseClickTrigger(trigger, std::move(callback));
    case contract::Request_TriggerType_HOT_KEY:
      return AddHotKeyTrigger(trigger, std::move(callback));
    case contract::Request_TriggerType_MANUAL:
    case contract::Request_TriggerType_APPLICATION_OPEN:
    case contract::Request_TriggerType_APPLICATION_CLOSE:
      return FinderResult<bool>::Success();  // nothing to watch here
    default:
      return FinderResult<bool>::Failure(
          "Trigger " + std::to_string(trigger.id()) + ": unknown type " +
          std::to_string(trigger.type()));
  }
}

FinderResult<bool> TriggerManager::AddMouseClickTrigger(
    const contract::Request_Trigger& message,
    std::shared_ptr<TriggerCallback> callback) {
  auto trigger = std::make_shared<MouseClickTrigger>();
  trigger->id = message.id();
  trigger->choiceId = message.choiceid();
  trigger->callback = std::move(callback);
  for (const contract::Request_TriggerOption& option : message.options()) {
    if (option.name() == "mouse_button") {
      const FinderResult<int32_t> button =
          ParseDecimalInt(option.option_string());
      if (!button.success) return FinderResult<bool>::Failure(button.message);
      trigger->button = button.values.front();
    } else if (option.name() == "finder") {
      Request_Finder finder = option.option_finder();
      Request_Selector* components = finder.mutable_componentselector();
      if (components->token_size() > 0) {
        Request_SelectorTokenAttribute* clicked =
            components->mutable_token(components->token_size() - 1)
                ->add_attributes();
        clicked->set_attribute(kClickedAttribute);
        clicked->set_attributematchrule(
            contract::Request_AttributeSelector_EQUALS);
        clicked->set_attributevalue("true");
        clicked->set_isderivedattribute(true);
      }
      trigger->finder = Finder::create(finder);
      const std::string error = trigger->finder->BuildError();
      if (!error.empty()) {
        return FinderResult<bool>::Failure(
            "Trigger " + std::to_string(trigger->id) + ": " + error);
      }
    } else if (option.name() == "block_click") {
      trigger->blockClick = option.option_string() == "true";
    }
  }
  if (!trigger->finder) {
    // It could never fire, yet a blocking one would hold back clicks.
    return FinderResult<bool>::Failure("Trigger " +
                                       std::to_string(trigger->id) + ": " +
                                       kTriggerWithoutFinderMessage);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    mouse_triggers_.push_back(std::move(trigger));
  }
  platform::InputHooks& hooks = platform_.hooks();
  if (hook_ == platform::kNoHook) {
    hook_ =
        hooks.InstallMouseHook([this](const platform::MouseHookEvent& event) {
          return MouseTriggerHook(event);
        });
    if (hook_ == platform::kNoHook) {
      BOX_LOG_ERROR(log::kDriver) << "Unable to install the mouse hook";
    } else {
      hooks.SetHoldQuery(hook_, [this] { return Hold(); });
    }
  }
  hooks.HoldChanged();
  return FinderResult<bool>::Success();
}

FinderResult<bool> TriggerManager::AddHotKeyTrigger(
    const contract::Request_Trigger& message,
    std::shared_ptr<TriggerCallback> callback) {
  uint32_t vk = 0;
  int32_t bits = 0;
  for (const contract::Request_TriggerOption& option : message.options()) {
    if (option.name() == "keycode") {
      const KeyName* key = FindKeyName(option.option_string());
      vk = key ? key->vk : 0;
    } else if (option.name() == "modifiers") {
      const FinderResult<int32_t> parsed =
          ParseDecimalInt(option.option_string());
      if (!parsed.success) return FinderResult<bool>::Failure(parsed.message);
      bits = parsed.values.front();
    }
  }
  if (vk == 0) return FinderResult<bool>::Success();
  if (!hot_key_handler_installed_) {
    hot_key_handler_installed_ = true;
    loop_.SetHotKeyHandler(
        [this](const platform::Message& m) { HotKeyDetected(m); });
  }
  const int32_t hot_key_id = static_cast<int32_t>(hot_keys_.size());
  const uint32_t modifiers = HotKeyModifiers(bits);
  platform::ErrorCode error = 0;
  if (!platform_.pump().RegisterHotKey(hot_key_id, modifiers, vk, &error)) {
    if (error == platform::kErrorNoKeyForVirtualKey) {
      BOX_LOG_ERROR(log::kDriver)
          << "Failed to register hot key: no key of the keyboard is virtual "
             "key "
          << vk << ". Error: " << error;
    } else {
      BOX_LOG_ERROR(log::kDriver)
          << "Failed to register hot key. Error: " << error;
    }
    return FinderResult<bool>::Success();
  }
  hot_keys_.push_back(std::make_shared<HotKey>(
      platform_.pump(), hot_key_id, message.id(), message.choiceid(), vk,
      modifiers, std::move(callback)));
  return FinderResult<bool>::Success();
}

void TriggerManager::ClearTriggers() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    mouse_triggers_.clear();
  }
  for (const auto& hot_key : hot_keys_) hot_key->Unregister();
  hot_keys_.clear();
  RemoveHookWhenIdle();
  platform_.hooks().HoldChanged();
}

platform::HookHold TriggerManager::Hold() {
  std::lock_guard<std::mutex> lock(mu_);
  const bool block =
      std::any_of(mouse_triggers_.begin(), mouse_triggers_.end(),
                  [](const auto& trigger) { return trigger->blockClick; });
  return block ? platform::HookHold::kButtons : platform::HookHold::kNothing;
}

void TriggerManager::HotKeyDetected(const platform::Message& message) {
  if (message.message != platform::kWmHotKey) return;
  // A callback may clear or add triggers: work on the list as it was.
  const std::vector<std::shared_ptr<HotKey>> hot_keys = hot_keys_;
  for (const auto& hot_key : hot_keys) {
    if (static_cast<uint64_t>(hot_key->hot_key_id()) != message.wparam) {
      continue;
    }
    const uint32_t m = hot_key->modifiers();
    input_.ReleaseModifiers(platform_.windows().GetForegroundWindow(),
                            m & platform::kModShift, m & platform::kModAlt,
                            m & platform::kModControl, m & platform::kModWin);
    if (hot_key->callback()) CallSafely(*hot_key->callback(), nullptr);
  }
  BOX_LOG_INFO(log::kDriver) << "Hot key detected";
}

HookResult TriggerManager::MouseTriggerHook(
    const platform::MouseHookEvent& event) {
  if (event.flags != 0) return HookResult::kPass;
  bool down = false;
  const int32_t button = ButtonOf(event.message, &down);
  if (button < 0) return HookResult::kPass;

  std::unique_lock<std::mutex> lock(mu_);
  if (!down) {
    for (HeldClick& held : held_) {
      if (held.button == button && !held.up) {
        held.up = event.point;
        return HookResult::kSwallow;
      }
    }
    const UpAfter after = std::exchange(up_after_[button], UpAfter::kNone);
    return after == UpAfter::kSwallow ? HookResult::kSwallow
                                      : HookResult::kPass;
  }

  up_after_[button] = UpAfter::kNone;
  if (mouse_triggers_.empty()) return HookResult::kPass;
  const bool block =
      std::any_of(mouse_triggers_.begin(), mouse_triggers_.end(),
                  [](const auto& trigger) { return trigger->blockClick; });
  // Where the hooks have a thread of their own, the backend holds the event
  // itself while this hook waits for the decision.
  const bool wait_here = block && platform_.hooks().hooks_on_own_thread();
  auto evaluation =
      std::make_shared<ClickEvaluation>(next_sequence_++, button, event.point,
                                        block && !wait_here, mouse_triggers_);
  if (block && !wait_here) {
    held_.push_back(HeldClick{evaluation->sequence(), button, event.point,
                              std::nullopt, HeldClick::Decision::kPending});
  }
  lock.unlock();
  if (!wait_here) {
    runner_.Run(std::move(evaluation));
    return block ? HookResult::kSwallow : HookResult::kPass;
  }
  const std::shared_ptr<ClickEvaluation> held = evaluation;
  runner_.Run(std::move(evaluation));
  const std::optional<bool> blocked =
      held->WaitForDecision(std::chrono::steady_clock::now() + hold_timeout_);
  if (!blocked) {
    BOX_LOG_WARNING(log::kDriver)
        << "A held click was not decided within " << hold_timeout_.count()
        << " ms: it goes through";
    return HookResult::kPass;
  }
  if (!*blocked) return HookResult::kPass;
  lock.lock();
  up_after_[button] = UpAfter::kSwallow;
  return HookResult::kSwallow;
}

void TriggerManager::FinishClick(const ClickEvaluation& evaluation) {
  bool blocked = false;
  for (const FiredTrigger& fired : evaluation.fired()) {
    if (fired.trigger->callback)
      CallSafely(*fired.trigger->callback, &fired.ids);
    blocked = blocked || fired.trigger->blockClick;
  }
  if (evaluation.swallowed()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (HeldClick& held : held_) {
        if (held.sequence == evaluation.sequence()) {
          held.decision = blocked ? HeldClick::Decision::kSwallow
                                  : HeldClick::Decision::kReplay;
          break;
        }
      }
    }
    SettleHeldClicks();
  }
  RemoveHookWhenIdle();
}

void TriggerManager::SettleHeldClicks() {
  for (;;) {
    HeldClick held;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (held_.empty() ||
          held_.front().decision == HeldClick::Decision::kPending) {
        return;
      }
      held = held_.front();
      held_.pop_front();
      if (held.decision == HeldClick::Decision::kSwallow) {
        if (!held.up) up_after_[held.button] = UpAfter::kSwallow;
        continue;
      }
      if (!held.up) up_after_[held.button] = UpAfter::kPass;
    }
    // Without the lock: a backend may show the replay to the hook at once.
    platform::InputSink& sink = platform_.input();
    sink.SetCursorPos(held.down.x, held.down.y);
    ToggleButton(sink, held.button, true);
    if (held.up) {
      if (*held.up != held.down) sink.SetCursorPos(held.up->x, held.up->y);
      ToggleButton(sink, held.button, false);
    }
  }
}

void TriggerManager::RemoveHookWhenIdle() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (hook_ == platform::kNoHook || !mouse_triggers_.empty() ||
        !held_.empty()) {
      return;
    }
    // A settled click whose up is still to be swallowed keeps the hook too.
    for (UpAfter after : up_after_) {
      if (after == UpAfter::kSwallow) return;
    }
  }
  platform_.hooks().RemoveHook(hook_);
  hook_ = platform::kNoHook;
}

}  // namespace velmo
