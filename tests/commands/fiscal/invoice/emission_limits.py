"""The emission-date limits around a fixed UTC instant, in America/Guayaquil,
computed with zoneinfo: independent of the program's own date code.

Input: one RFC 3339 UTC instant. Output, one per line: the plain date 89 days
before today, the one 90 days before, tomorrow, and the UTC instants 300 and
301 seconds before tomorrow starts (the last five minutes of today begin at
the first)."""
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

zone = ZoneInfo("America/Guayaquil")
now = datetime.fromisoformat(sys.stdin.read().strip().replace("Z", "+00:00"))
today = now.astimezone(zone).date()
tomorrow = today + timedelta(days=1)
start_tomorrow = datetime(tomorrow.year, tomorrow.month, tomorrow.day, tzinfo=zone).astimezone(timezone.utc)
utc = lambda t: t.strftime("%Y-%m-%dT%H:%M:%SZ")
print((today - timedelta(days=89)).isoformat())
print((today - timedelta(days=90)).isoformat())
print(tomorrow.isoformat())
print(utc(start_tomorrow - timedelta(seconds=300)))
print(utc(start_tomorrow - timedelta(seconds=301)))
