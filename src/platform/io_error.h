#pragma once

#include <stdexcept>
#include <string>

namespace pelmora {

// An input/output error of a file operation: a failure, or a block transfer that moved fewer
// bytes than asked. The text names what failed, the file and the offset. Handlers let it end
// their work at the failing step; the window reports it in the error box, the CLI on stderr.
class IoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pelmora
