#!/usr/bin/env python3
"""Compiles Debian's tzdata.zi with zic and writes a C++ source holding every zone's TZif data
and a sorted name index, so the program carries its own time-zone database.

The output is rewritten only when its content changes: dpkg keeps the package's own file
dates, so a rule based on dates would miss a tzdata update.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

from escritura import escribir_si_cambia


def literal(data: bytes) -> str:
    # Octal escapes never run into the next character, unlike hex escapes.
    out = []
    for i in range(0, len(data), 64):
        part = data[i:i + 64]
        out.append('"' + "".join("\\%03o" % b for b in part) + '"')
    return "\n    ".join(out) if out else '""'


def main() -> int:
    if len(sys.argv) != 4:
        print("usage: generar_zonas.py TZDATA_ZI ZIC SALIDA_CC", file=sys.stderr)
        return 2
    zi, zic, salida = sys.argv[1:]
    version = "desconocida"
    with open(zi, encoding="utf-8") as f:
        primera = f.readline()
        if primera.startswith("# version "):
            version = primera[len("# version "):].strip()

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([zic, "-b", "slim", "-d", tmp, zi], check=True)
        zonas = {}
        for raiz, _, archivos in os.walk(tmp):
            for nombre in archivos:
                ruta = os.path.join(raiz, nombre)
                with open(ruta, "rb") as f:
                    datos = f.read()
                if not datos.startswith(b"TZif"):
                    continue
                zonas[os.path.relpath(ruta, tmp).replace(os.sep, "/")] = datos

    # Links share their target's bytes.
    blob = bytearray()
    por_contenido = {}
    indice = []
    for nombre in sorted(zonas, key=lambda n: n.encode("utf-8")):
        datos = zonas[nombre]
        clave = hashlib.sha256(datos).digest()
        if clave not in por_contenido:
            por_contenido[clave] = len(blob)
            blob += datos
        indice.append((nombre, por_contenido[clave], len(datos)))

    lineas = [
        "// Generated at build time from Debian's tzdata; do not edit.",
        '#include "datos/zonas_embebidas.h"',
        "",
        "namespace agente::datos {",
        "",
        f'const char kVersionZonas[] = "{version}";',
        "",
        "const unsigned char kDatosZonas[] =",
        "    " + literal(bytes(blob)) + ";",
        "",
        "const EntradaZona kIndiceZonas[] = {",
    ]
    for nombre, desde, largo in indice:
        lineas.append(f'    {{"{nombre}", {desde}u, {largo}u}},')
    lineas += [
        "};",
        "",
        f"const std::size_t kCantidadZonas = {len(indice)};",
        "",
        "}  // namespace agente::datos",
        "",
    ]
    escribir_si_cambia(salida, "\n".join(lineas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
