"""Re-writes a JSON text read from stdin as Python writes it compactly with
sorted keys: an independent writer to compare the request body with."""
import json
import sys

text = sys.stdin.buffer.read().decode("utf-8")
sys.stdout.buffer.write(
    json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))
