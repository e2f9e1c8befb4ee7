/*
 * Runs a velmo Timer on a libuv timer handle. The handle, the callback and two flags live in a
 * heap Block whose handle.data points back at it, and the tick functions read everything through
 * that pointer. Only the close callback passed to uv_close deletes the Block. Close, which the
 * destructor also runs, stops the handle, marks it closing and drops the NodeTimer's pointer, so
 * later calls on the object do nothing.
 */
#include "addon/node_timer.h"

#include <memory>
#include <utility>

#include "core/common/logging.h"

namespace velmo {

struct NodeTimer::Block {
  uv_timer_t handle;
  TimerCallback callback;
  bool started = false;
  bool closing = false;
  std::function<void()> on_closed;
};

namespace {

// An empty callback is logged and skipped, since calling an empty std::function would throw.
void Invoke(TimerCallback& callback) {
  if (!callback) {
    BOX_LOG_ERROR(log::kNodeHelper) << "Timer fired without a callback";
    return;
  }
  callback();
}

}  // namespace

NodeTimer::NodeTimer(uv_loop_t* loop, TimerCallback callback)
    : block_(new Block) {
  block_->callback = std::move(callback);
  uv_timer_init(loop, &block_->handle);
  block_->handle.data = block_;
}

NodeTimer::~NodeTimer() {
  if (!block_) return;
  Close(nullptr);
  BOX_LOG_TRACE(log::kNodeHelper) << "~NodeTimer";
}

void NodeTimer::Start(uint64_t delay, uint64_t repeat) {
  if (!block_ || block_->closing) return;
  // A nonzero repeat picks RepeatTick, which leaves started set between ticks; zero picks
  // OneShotTick.
  uv_timer_start(&block_->handle, repeat != 0 ? RepeatTick : OneShotTick, delay,
                 repeat);
  BOX_LOG_TRACE(log::kNodeHelper)
      << "Start timer: " << static_cast<const void*>(&block_->handle)
      << " delay: " << delay << " repeat: " << repeat;
  block_->started = true;
}

void NodeTimer::Stop() {
  if (!block_ || block_->closing) return;
  BOX_LOG_TRACE(log::kNodeHelper)
      << "Stop timer id: " << static_cast<const void*>(&block_->handle);
  uv_timer_stop(&block_->handle);
  block_->started = false;
}

void NodeTimer::Unref() {
  if (block_ && !block_->closing) {
    uv_unref(reinterpret_cast<uv_handle_t*>(&block_->handle));
  }
}

void NodeTimer::Close(std::function<void()> on_closed) {
  if (!block_ || block_->closing) return;
  Stop();
  block_->closing = true;
  block_->on_closed = std::move(on_closed);
  uv_close(reinterpret_cast<uv_handle_t*>(&block_->handle),
           [](uv_handle_t* handle) {
             // The unique_ptr frees the Block when this lambda returns, after on_closed has run.
             std::unique_ptr<Block> block(static_cast<Block*>(handle->data));
             if (block->on_closed) block->on_closed();
           });
  // From here the object no longer reaches the Block, so the destructor and Start do nothing, as
  // the test after Close expects.
  block_ = nullptr;
}

bool NodeTimer::started() const { return block_ && block_->started; }

void NodeTimer::RepeatTick(uv_timer_t* handle) {
  Block* block = static_cast<Block*>(handle->data);
  // A tick runs nothing once Stop has cleared started or Close has set closing.
  if (!block->started || block->closing) return;
  Invoke(block->callback);
}

void NodeTimer::OneShotTick(uv_timer_t* handle) {
  Block* block = static_cast<Block*>(handle->data);
  if (!block->started || block->closing) return;
  // Idle before the callback runs, so that the callback may start the timer
  // again (or destroy it).
  block->started = false;
  Invoke(block->callback);
}

TimerFactory MakeNodeTimerFactory(uv_loop_t* loop) {
  return [loop](TimerCallback callback) -> std::unique_ptr<Timer> {
    return std::make_unique<NodeTimer>(loop, std::move(callback));
  };
}

}  // namespace velmo
