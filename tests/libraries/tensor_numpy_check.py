"""Checks tensor results against numpy.

Reads a JSON list of cases written by the tensor numpy test: each names an
operation, its input tensors and arguments, and the result the library gave
(a tensor, or an error message). Prints one line per disagreement and exits
with 1 when there is any."""
import json
import sys
import warnings

import numpy as np


def tensor(record):
    return np.array(record["data"], dtype=np.float32).reshape(record["shape"])


def reference(case):
    op = case["op"]
    args = case.get("args", {})
    x = [tensor(t) for t in case["inputs"]]
    if op in ("add", "sub", "mul", "div"):
        fn = {"add": np.add, "sub": np.subtract, "mul": np.multiply, "div": np.divide}[op]
        with np.errstate(all="ignore"):
            return fn(x[0], x[1])
    if op == "scale":
        return np.float32(args["s"]) * x[0]
    if op in ("exp", "log", "sqrt", "abs"):
        with np.errstate(all="ignore"):
            if op == "exp":
                return np.exp(x[0].astype(np.float64)).astype(np.float32)
            return getattr(np, op)(x[0])
    if op == "pow":
        with np.errstate(all="ignore"):
            return np.power(x[0].astype(np.float64), np.float64(np.float32(args["p"]))).astype(np.float32)
    if op == "reshape":
        return x[0].reshape(args["shape"])
    if op == "transpose":
        return np.swapaxes(x[0], args["i"], args["j"])
    if op == "slice":
        axis = args["axis"] % x[0].ndim if x[0].ndim else args["axis"]
        n = x[0].shape[axis]
        lo, hi = max(args["from"], 0), min(args["to"], n)
        if lo >= hi:
            raise ValueError("empty slice")
        index = [slice(None)] * x[0].ndim
        index[axis] = slice(lo, hi)
        return x[0][tuple(index)]
    if op == "concat":
        return np.concatenate([x[0], x[1]], axis=args["axis"])
    if op == "flip":
        return np.flip(x[0], axis=args["axis"])
    if op in ("sum", "mean"):
        axis = None if args["axis"] < 0 else args["axis"]
        if axis is not None and axis >= x[0].ndim:
            raise ValueError("axis")
        fn = np.sum if op == "sum" else np.mean
        if op == "mean" and axis is not None and x[0].shape[axis] == 0:
            # A mean over an empty axis is 0, as a sum over it.
            fn = np.sum
        if x[0].size == 0 and axis is None:
            return np.zeros([1] * x[0].ndim if args["keep"] else [], dtype=np.float32)
        return fn(x[0].astype(np.float64), axis=axis, keepdims=args["keep"]).astype(np.float32)
    if op == "max":
        return np.max(x[0], axis=args["axis"], keepdims=args["keep"])
    if op == "argmax":
        return (np.argmax(x[0], axis=args["axis"]) + 1).astype(np.float32)
    if op == "where":
        return (np.flatnonzero(x[0].ravel() == np.float32(args["x"])) + 1).astype(np.float32)
    if op == "gather":
        rows = x[1].astype(np.float64)
        numbers = np.sign(rows) * np.floor(np.abs(rows) + 0.5)
        if np.any(numbers < 1) or np.any(numbers > x[0].shape[0]):
            raise IndexError("row")
        return x[0][numbers.astype(np.int64) - 1]
    raise KeyError(op)


def main():
    warnings.simplefilter("ignore")
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    failures = 0
    for number, case in enumerate(cases):
        label = f"case {number} {case['op']} {[t['shape'] for t in case['inputs']]} {case.get('args', {})}"
        try:
            expected = np.asarray(reference(case), dtype=np.float32)
            refused = None
        except (ValueError, IndexError, np.AxisError) as error:
            expected, refused = None, error
        if "error" in case:
            if refused is None:
                print(f"{label}: refused ({case['error']}) but numpy gives shape {list(expected.shape)}")
                failures += 1
            continue
        if refused is not None:
            print(f"{label}: numpy refuses ({refused}) but the library gives {case['out']['shape']}")
            failures += 1
            continue
        got = tensor(case["out"])
        if list(got.shape) != list(expected.shape):
            print(f"{label}: shape {list(got.shape)}, numpy {list(expected.shape)}")
            failures += 1
        elif not np.allclose(got, expected, rtol=1e-5, atol=1e-6, equal_nan=True):
            worst = np.nanmax(np.abs(got.astype(np.float64) - expected))
            print(f"{label}: values differ by up to {worst}")
            failures += 1
    print(f"numpy: {len(cases) - failures} agree, {failures} disagree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
