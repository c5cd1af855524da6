#!/usr/bin/env python3
"""Writes a C++ source holding the built-in set of public root certificates: Debian's
ca-certificates as shipped (the Mozilla set under /usr/share/ca-certificates/mozilla), never
the machine's merged bundle, which may carry certificates added locally.

The output is rewritten only when its content changes.
"""
import glob
import os
import subprocess
import sys
import time

from escritura import escribir_si_cambia


def version_paquete(carpeta: str) -> str:
    try:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "ca-certificates"],
                           capture_output=True, text=True, check=True)
        if r.stdout.strip():
            return r.stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        pass
    fecha = max((os.path.getmtime(p) for p in glob.glob(os.path.join(carpeta, "*.crt"))), default=0)
    return time.strftime("%Y-%m-%d", time.gmtime(fecha))


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: generar_raices.py CARPETA_CRT SALIDA_CC", file=sys.stderr)
        return 2
    carpeta, salida = sys.argv[1:]
    pem = []
    for ruta in sorted(glob.glob(os.path.join(carpeta, "*.crt"))):
        with open(ruta, encoding="ascii") as f:
            texto = f.read().strip()
        if "-----BEGIN CERTIFICATE-----" in texto:
            pem.append(texto + "\n")
    if not pem:
        print(f"generar_raices.py: no certificates in {carpeta}", file=sys.stderr)
        return 1
    todo = "".join(pem)
    trozos = [todo[i:i + 4000] for i in range(0, len(todo), 4000)]
    lineas = [
        "// Generated at build time from Debian's ca-certificates; do not edit.",
        '#include "datos/raices.h"',
        "",
        "#include <string>",
        "",
        "namespace agente::datos {",
        "namespace {",
        "// Raw string pieces: a single literal this long is past some compilers' limits.",
        "constexpr std::string_view kTrozos[] = {",
    ]
    for t in trozos:
        lineas.append(f'    R"PEM({t})PEM",')
    lineas += [
        "};",
        "",
        "std::string unir() {",
        "  std::string s;",
        "  for (auto t : kTrozos) s += t;",
        "  return s;",
        "}",
        "}  // namespace",
        "",
        "std::string_view raices_pem() {",
        "  static const std::string todo = unir();",
        "  return todo;",
        "}",
        "",
        f"std::size_t cantidad_raices() {{ return {len(pem)}; }}",
        "",
        f'std::string_view version_raices() {{ return "{version_paquete(carpeta)}"; }}',
        "",
        "}  // namespace agente::datos",
        "",
    ]
    escribir_si_cambia(salida, "\n".join(lineas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
