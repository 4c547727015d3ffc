#pragma once

namespace zvtest {

// While an object lives, every lock the add-on takes in this process, and in the processes it starts
// meanwhile, fails with `error` (ENOLCK or EOPNOTSUPP: a file system that offers no locks). Other locks, the
// simulated host's own among them, are not touched.
class AddOnLocksFail {
public:
    explicit AddOnLocksFail(int error);
    ~AddOnLocksFail();
    AddOnLocksFail(const AddOnLocksFail&) = delete;
    AddOnLocksFail& operator=(const AddOnLocksFail&) = delete;
};

} // namespace zvtest
