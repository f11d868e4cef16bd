#include "keys/xtest/xtest_keyboard.hpp"

#include "xtest_connection.hpp"

namespace keys::xtest {
namespace {

class XTestKeyboard : public Keyboard {
 public:
  base::Result<std::unique_ptr<Connection>> open() override { return XTestConnection::open(); }
};

}  // namespace

std::shared_ptr<Keyboard> make_xtest_keyboard() { return std::make_shared<XTestKeyboard>(); }

}  // namespace keys::xtest
