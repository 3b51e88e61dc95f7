// At most one run of a background job at a time: `Take` gives a token while none is out, and
// the job is free again when the token goes, whichever thread drops it and whether the task
// holding it ran or was dropped unrun (as tasks are once the application quits).
#pragma once

#include <atomic>
#include <memory>

namespace zorel::app {

class SingleFlight {
 public:
  using Token = std::shared_ptr<void>;
  // A token, or none while another is out.
  Token Take() {
    bool idle = false;
    if (!busy_->compare_exchange_strong(idle, true)) return nullptr;
    return Token(static_cast<void*>(busy_.get()), [busy = busy_](void*) { busy->store(false); });
  }
  bool Busy() const { return busy_->load(); }

 private:
  // shared with the tokens, so a token that outlives its owner releases nothing freed
  std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zorel::app
