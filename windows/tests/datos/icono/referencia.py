#!/usr/bin/env python3
"""Writes the tray icon's reference pictures, computed apart from the program's own code.

Every operation is rounded to a 32-bit float, as the drawing does it: Python computes in
64-bit floats, and one such operation (+, -, *, /, sqrt) rounded to 32 bits gives exactly the
32-bit result. Run it from this folder: python3 referencia.py
Each file holds one row per line, each pixel as AARRGGBB in hexadecimal.
"""
import math
import struct

COLORES = {
    "activo": (46, 170, 80),
    "inactivo": (140, 148, 158),
    "desconectado": (240, 150, 20),
    "pausado": (60, 130, 230),
    "atencion": (240, 150, 20),
    "bloqueado": (110, 90, 190),
    "no_vinculado": (210, 60, 55),
    "vinculando": (60, 130, 230),
    "error": (210, 60, 55),
}
LADOS = (16, 20)


def f(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def add(a, b):
    return f(a + b)


def sub(a, b):
    return f(a - b)


def mul(a, b):
    return f(a * b)


def div(a, b):
    return f(a / b)


def sqrt(a):
    return f(math.sqrt(a))


def clamp01(v):
    return min(max(v, 0.0), 1.0)


def seg(px, py, a, b):
    abx, aby = sub(b[0], a[0]), sub(b[1], a[1])
    num = add(mul(sub(px, a[0]), abx), mul(sub(py, a[1]), aby))
    den = add(mul(abx, abx), mul(aby, aby))
    t = clamp01(div(num, den))
    dx = sub(px, add(a[0], mul(t, abx)))
    dy = sub(py, add(a[1], mul(t, aby)))
    return sqrt(add(mul(dx, dx), mul(dy, dy)))


def redondear(v):
    # Halves away from zero; every value here is at least 0.
    return min(max(math.floor(v + 0.5), 0), 255)


def pixel(i, j, n, k):
    nf = f(n)
    x = div(add(f(i), f(0.5)), nf)
    y = div(add(f(j), f(0.5)), nf)
    g = min(mul(f(0.5), add(x, y)), 1.0)
    c = [mul(f(255), add(f(0.07), mul(f(0.02), g))),
         mul(f(255), add(f(0.33), mul(f(0.22), g))),
         mul(f(255), sub(f(0.62), mul(f(0.07), g)))]
    qx = sub(abs(sub(x, f(0.5))), f(0.27))
    qy = sub(abs(sub(y, f(0.5))), f(0.27))
    mx, my = max(qx, 0.0), max(qy, 0.0)
    d = sub(add(sqrt(add(mul(mx, mx), mul(my, my))), min(max(qx, qy), 0.0)), f(0.2))
    a1 = clamp01(sub(f(0.5), mul(d, nf)))
    pts = [(f(0.18), f(0.58)), (f(0.18), f(0.20)), (f(0.38), f(0.43)), (f(0.58), f(0.20)), (f(0.58), f(0.58))]
    dmin = min(seg(x, y, pts[s], pts[s + 1]) for s in range(4))
    ag = mul(clamp01(sub(f(0.5), mul(sub(dmin, f(0.065)), nf))), a1)
    c = [add(mul(v, sub(1.0, ag)), mul(f(255), ag)) for v in c]
    rx, ry = sub(x, f(0.75)), sub(y, f(0.75))
    r = sqrt(add(mul(rx, rx), mul(ry, ry)))
    a2 = clamp01(sub(f(0.5), mul(sub(r, f(0.255)), nf)))
    c = [add(mul(v, sub(1.0, a2)), mul(f(255), a2)) for v in c]
    a3 = clamp01(sub(f(0.5), mul(sub(r, f(0.2)), nf)))
    c = [add(mul(v, sub(1.0, a3)), mul(f(kv), a3)) for v, kv in zip(c, k)]
    alfa = redondear(mul(f(255), max(a1, a2)))
    return alfa << 24 | redondear(c[0]) << 16 | redondear(c[1]) << 8 | redondear(c[2])


def main():
    for n in LADOS:
        for nombre, k in COLORES.items():
            with open(f"n{n}_{nombre}.txt", "w") as archivo:
                for j in range(n):
                    archivo.write(" ".join(f"{pixel(i, j, n, k):08X}" for i in range(n)) + "\n")


if __name__ == "__main__":
    main()
