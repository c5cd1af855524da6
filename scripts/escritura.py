"""Writes a generated source only when its content changes, so that a build that regenerates
it on every run recompiles nothing when the data did not change."""
import os


def escribir_si_cambia(salida: str, texto: str) -> None:
    try:
        with open(salida, encoding="utf-8") as f:
            if f.read() == texto:
                return
    except FileNotFoundError:
        pass
    with open(salida + ".tmp", "w", encoding="utf-8") as f:
        f.write(texto)
    os.replace(salida + ".tmp", salida)
