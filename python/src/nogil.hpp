// SPDX-License-Identifier: Apache-2.0
// The GIL released around work that needs no Python object.
//
// At interpreter exit, a daemon thread that asks for the GIL back is ended by
// the interpreter with pthread_exit, whose unwinding must be let through: a
// destructor that is noexcept (pybind11's gil_scoped_release) aborts the
// process instead. So the thread waits for the process to end when the
// interpreter is already finalizing, and otherwise lets the unwinding pass.
#pragma once

#include <Python.h>
#include <unistd.h>

namespace tamo_py {

class NoGil {
public:
    NoGil() : state_(PyEval_SaveThread()) {}
    NoGil(const NoGil &) = delete;
    NoGil &operator=(const NoGil &) = delete;
    ~NoGil() noexcept(false) {
#if PY_VERSION_HEX >= 0x030D0000
        const bool finalizing = Py_IsFinalizing();
#else
        const bool finalizing = _Py_IsFinalizing();
#endif
        if (finalizing)
            for (;;) ::pause();
        PyEval_RestoreThread(state_);
    }

private:
    PyThreadState *state_;
};

}  // namespace tamo_py
