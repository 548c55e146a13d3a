#!/usr/bin/env python3
"""Writes the installer's message text: UTF-16LE with its byte-order mark, one message per
line in message-id order, CR LF between lines and none after the last.

Usage: make_messages.py OUTPUT
"""
import sys

MESSAGES = [
    "Patch cann't be installed while game is running. Please, shutdown the game!",
    "Extracting data...",
    "Patch is being installed. Please wait...",
    "Cancel",
    "Update installed successfully!",
    "Close",
    "File is corrupted! Update impossible.",
    "Unknown error",
    "Write error to a temporary file. Possibly no free space in the disc with the game folder.",
    "This patch is for the English version only!",
    "Patch is already installed! Do you want to reinstall this patch?",
    "Setup found a newer version installed! Continue any way?",
    "Choose the installation path for the patch:",
]


def message_text() -> bytes:
    return b"\xff\xfe" + "\r\n".join(MESSAGES).encode("utf-16-le")


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(message_text())
