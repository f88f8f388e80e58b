// The machine a program runs on: the PC with the runtime and the graphics
// interface loaded, over one host. A test creates a fresh machine, drives it
// with keys and time, and inspects it afterwards.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/pc/pc.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/host.h"
#include "platform/runtime/runtime.h"

namespace pcx16 {

using MachineConfig = PcConfig;

class Machine : public Pc {
 public:
  explicit Machine(Host& h, MachineConfig c = {})
      : Pc(link_, std::move(c)), host(h), runtime(*this), graph(*this), link_(*this) {}

  // The program's host. The PC's own view of it, Pc::host, leads here too.
  Host& host;
  Runtime runtime;
  Graph graph;

 private:
  // What the PC asks of its host, passed on with the whole machine.
  class Link : public PcHost {
   public:
    explicit Link(Machine& m) : m_(m) {}
    void PollEvents(Pc&, Poll why) override { m_.host.PollEvents(m_, why); }
    void ConsoleOutput(std::string_view cp437) override { m_.host.ConsoleOutput(cp437); }
    bool console_failed() const override { return m_.host.console_failed(); }
    void Speaker(Pc&, std::uint32_t hz) override { m_.host.Speaker(m_, hz); }

   private:
    Machine& m_;
  };
  Link link_;
};

}  // namespace pcx16
