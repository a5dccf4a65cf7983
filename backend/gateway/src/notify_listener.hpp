#pragma once
// The one LISTEN connection: broadcasts committed in the database reach the hub from here.
// It also reads the catalog each time it (re)connects, and reconnects by itself.
#include <atomic>
#include <string>
#include <thread>

#include "gateway_context.hpp"

namespace tv {

class NotifyListener {
 public:
  NotifyListener(std::string conninfo, GatewayContext& ctx);
  ~NotifyListener();
  void start();
  void stop();

 private:
  void run();
  void dispatch(const char* payload);

  std::string conninfo_;
  GatewayContext& ctx_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tv
