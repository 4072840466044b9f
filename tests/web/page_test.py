#!/usr/bin/env python3
"""The page opened from disk in headless Chromium, driven as a user drives it: every picture it
saves equals what pelmora-cli exports, the open's messages come one at a time in the viewer's
order, the canvas takes the zoomed size, a 4.6 GB movie opens and shows its last frame, and a
60 frames a second movie plays every frame in animation frames of their own.

Environment: PELMORA_PAGE (the built page), PELMORA_CLI, PELMORA_MAKE_DEMOS and
PELMORA_WEB_FIXTURES (programs of the native build).
"""
import base64
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.action_chains import ActionChains

PAGE = Path(os.environ["PELMORA_PAGE"])
CLI = os.environ["PELMORA_CLI"]
MAKE_DEMOS = os.environ["PELMORA_MAKE_DEMOS"]
WEB_FIXTURES = os.environ["PELMORA_WEB_FIXTURES"]
STEPS = 50  # the frames stepped through with Right in each demo movie
TIMEOUT = 60


def first_difference(expected, actual):
    for offset, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            return f"first difference at offset {offset}: expected {a:#04x}, got {b:#04x}"
    return f"lengths differ: expected {len(expected)}, got {len(actual)}"


def bmp_pixels(data):
    """(width, height, rows top first of (r, g, b) bytes) of a bottom-up 24-bit BMP."""
    width, height = struct.unpack_from("<ii", data, 18)
    row_bytes = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[54 + y * row_bytes: 54 + y * row_bytes + width * 3]
        rows.append(bytes(b for x in range(width) for b in (row[3 * x + 2], row[3 * x + 1],
                                                             row[3 * x])))
    return width, height, rows


def png_pixels(data):
    """(width, height, rows of (r, g, b) bytes) of an 8-bit RGB or RGBA PNG, not interlaced."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    offset, idat = 8, b""
    while offset < len(data):
        length, kind = struct.unpack_from(">I4s", data, offset)
        body = data[offset + 8: offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, up_left = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc
                                      else up_left)) & 255
        rows.append(bytes(b for x in range(width) for b in line[x * channels: x * channels + 3]))
        previous = line
    return width, height, rows


class Page:
    """One headless Chromium with the page open from disk."""

    def __init__(self, downloads):
        self.downloads = downloads
        self.profile = tempfile.mkdtemp(prefix="pelmora-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1100,900",
                     f"--user-data-dir={self.profile}"):
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(downloads)})
        self.driver.get(PAGE.resolve().as_uri())
        self.idle()

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def run(self, script, *args):
        return self.driver.execute_script(script, *args)

    def idle(self):
        self.driver.set_script_timeout(TIMEOUT)
        self.driver.execute_async_script(
            "const done = arguments[0]; window.pelmora.ready.then(() => window.pelmora.idle())"
            ".then(() => requestAnimationFrame(() => done()));")

    def state(self):
        return self.run("return window.pelmora.state();")

    def counter(self):
        return self.driver.find_element(By.ID, "counter").text

    def open(self, path):
        # As Open does before the picker shows: the file chosen last time, chosen again, is a
        # change too.
        self.run("document.getElementById('file-input').value = '';")
        self.driver.find_element(By.ID, "file-input").send_keys(str(path))
        # The change event starts the open; it is done when the page names the movie and has
        # nothing left to answer, or shows a message.
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if self.dialog_text() is not None:
                return
            if self.state()["movieName"] == Path(path).name:
                self.idle()
                return
            time.sleep(0.02)
        raise AssertionError(f"{path} did not open")

    def dialog_text(self):
        return self.run("const d = document.getElementById('message');"
                        "return d.open ? document.getElementById('message-text').textContent"
                        " : null;")

    def dismiss_messages(self):
        """The texts of the message boxes shown, each closed with OK, until none comes."""
        texts = []
        while True:
            self.idle()
            text = self.dialog_text()
            if text is None:
                return texts
            texts.append(text)
            self.driver.find_element(By.ID, "message-ok").click()

    def key(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()
        self.idle()

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()
        self.idle()

    def saved(self, button="save-button"):
        """The name and bytes of the file a Save hands to the browser to download, taken at the
        download link's click: the same file as save(), without the round through the disk."""
        self.run("""
            if (!window.savedFiles) {
              window.savedFiles = [];
              const click = HTMLAnchorElement.prototype.click;
              HTMLAnchorElement.prototype.click = function () {
                if (!this.download || !window.catchSaves) return click.call(this);
                window.savedFiles.push([this.download, this.href]);
              };
            }
            window.catchSaves = true; window.savedFiles.length = 0;""")
        try:
            self.click(button)
            self.driver.set_script_timeout(TIMEOUT)
            name, encoded = self.driver.execute_async_script("""
                const done = arguments[0];
                const wait = () => {
                  if (window.savedFiles.length === 0) return setTimeout(wait, 5);
                  const [name, url] = window.savedFiles[0];
                  fetch(url).then((r) => r.blob()).then((blob) => {
                    const reader = new FileReader();
                    reader.onload = () => done([name, reader.result.split(',')[1]]);
                    reader.readAsDataURL(blob);
                  });
                };
                wait();""")
        finally:
            self.run("window.catchSaves = false;")
        return name, base64.b64decode(encoded)

    def save(self, button="save-button"):
        """The file a Save downloads: its name and bytes."""
        before = set(os.listdir(self.downloads))
        self.click(button)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            new = [n for n in set(os.listdir(self.downloads)) - before
                   if not n.endswith(".crdownload")]
            if new:
                path = self.downloads / new[0]
                time.sleep(0.05)
                data = path.read_bytes()
                path.unlink()
                return new[0], data
            time.sleep(0.02)
        raise AssertionError("nothing was downloaded")


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="pelmora-page-test-"))
        cls.downloads = cls.work / "downloads"
        cls.downloads.mkdir()
        cls.demos = cls.work / "demos"
        subprocess.run([MAKE_DEMOS, str(cls.demos)], check=True, stdout=subprocess.DEVNULL)
        cls.fixtures = cls.work / "fixtures"
        subprocess.run([WEB_FIXTURES, str(cls.fixtures)], check=True)
        cls.page = Page(cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.page.dismiss_messages()
        if self.page.state()["movieOpen"]:
            if self.page.state()["playing"]:
                self.page.click("stop-button")
            self.page.click("close-button")
        # Each test starts from a browser that remembers no choices of the tests before it.
        self.page.run("localStorage.clear();")

    def assertSameBytes(self, expected, actual, what):
        if expected != actual:
            self.fail(f"{what}: {first_difference(expected, actual)}")

    def test_every_save_equals_the_command_line_export(self):
        movies = sorted(p for p in self.demos.iterdir() if p.is_file())
        self.assertGreater(len(movies), 0)
        for movie in movies:
            with self.subTest(movie=movie.name):
                exported = self.work / "export" / movie.name
                subprocess.run([CLI, "export", str(movie), "--out", str(exported)], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.page.open(movie)
                self.assertEqual(self.page.dismiss_messages(), [])
                stem = movie.stem
                name, data = self.page.save()
                self.assertEqual(name, f"{stem}-poster.bmp")
                self.assertSameBytes((exported / "poster.bmp").read_bytes(), data, "poster")
                last = self.page.state()["lastFrame"]
                for n in range(min(STEPS, last + 1)):
                    self.page.key(Keys.ARROW_RIGHT)
                    self.assertEqual(self.page.counter(), f"{n}/{last}")
                    name, data = self.page.saved()
                    self.assertEqual(name, f"{stem}-{n:05d}.bmp")
                    self.assertSameBytes((exported / f"frame-{n:05d}.bmp").read_bytes(), data,
                                         f"frame {n} after Right")
                self.page.key(Keys.END)
                self.assertSameBytes((exported / f"frame-{last:05d}.bmp").read_bytes(),
                                     self.page.saved()[1], "the last frame after End")
                self.page.key(Keys.ARROW_LEFT)
                expected = "poster.bmp" if last == 0 else f"frame-{last - 1:05d}.bmp"
                self.assertSameBytes((exported / expected).read_bytes(), self.page.save()[1],
                                     "after End then Left")
                # Save as PNG: the same pixels through the browser's encoder.
                name, png = self.page.save("save-png-button")
                self.assertTrue(name.endswith(".png"))
                self.assertEqual(png_pixels(png), bmp_pixels((exported / expected).read_bytes()))
                self.page.click("close-button")

    def test_malformed_movies_show_the_viewers_messages_in_order(self):
        cases = json.loads((self.fixtures / "malformed.json").read_text())
        self.assertGreater(len(cases), 5)
        for case in cases:
            with self.subTest(movie=case["name"]):
                self.page.open(self.fixtures / "malformed" / case["name"])
                expected = case["messages"] + ([case["error"]] if case["error"] else [])
                self.assertEqual(self.page.dismiss_messages(), expected)
                state = self.page.state()
                self.assertEqual(bool(state["movieOpen"]), case["opened"])
                self.assertEqual(self.page.counter(), "Poster" if case["opened"] else "----/----")
                # A refused movie leaves the page as it was: Open is the way on.
                self.assertEqual(state["enabled"]["open"], not case["opened"])
                if state["movieOpen"]:
                    self.page.click("close-button")

    def test_canvas_takes_the_zoomed_size_and_draws_pixel_for_pixel(self):
        for movie in sorted(p for p in self.demos.iterdir() if p.is_file())[:3]:
            with self.subTest(movie=movie.name):
                self.page.open(movie)
                self.page.dismiss_messages()
                state = self.page.state()
                width, height, aspect = (state["frameWidth"], state["frameHeight"],
                                         state["pixelAspect"])
                for zoom in (1, 2, 3, 4, 8, 1):
                    self.page.click(f"x{zoom}-button")
                    size = self.page.run("const c = document.getElementById('picture');"
                                         "return [c.width, c.height];")
                    self.assertEqual(size, [round(width * zoom * aspect), height * zoom],
                                     f"zoom {zoom}")
                # At zoom 2 every picture pixel is a 2 x 2 block (the width times the aspect).
                _, _, rows = bmp_pixels(self.page.save()[1])
                self.page.click("x2-button")
                drawn = self.page.run(
                    "const c = document.getElementById('picture');"
                    "return Array.from(c.getContext('2d').getImageData(0, 0, 16, 16).data);")
                scale_x = 2 * aspect
                for y in range(16):
                    for x in range(16):
                        column = int((x + 0.5) / scale_x)
                        expected = list(rows[y // 2][3 * column: 3 * column + 3]) + [255]
                        self.assertEqual(drawn[4 * (16 * y + x): 4 * (16 * y + x) + 4], expected,
                                         f"canvas pixel {x}, {y}")
                self.page.click("close-button")

    def test_controls_are_the_windows_with_their_keys(self):
        # The window's own rows, from the native build: every button but Exit (a page does not
        # end the browser) stands in the page with its caption, tooltip and accessible name.
        rows = json.loads((self.fixtures / "controls.json").read_text())
        shown = self.page.run(
            "return Array.from(document.querySelectorAll('#panel button'), (b) =>"
            " [b.textContent, b.title, b.getAttribute('aria-label')]);")
        for row in rows:
            if not row["button"] or row["name"] == "ExitButton":
                continue
            with self.subTest(control=row["name"]):
                matches = [b for b in shown if b[0] == row["caption"]]
                self.assertEqual(len(matches), 1, f"buttons captioned {row['caption']!r}")
                # The browser keeps Ctrl+W (it closes the tab): Close answers Alt+W.
                self.assertEqual(matches[0][1], row["toolTip"].replace("Ctrl+W", "Alt+W"))
                self.assertEqual(matches[0][2], row["accessibleName"])
        # The file chooser offers the format table's extensions, as the open dialog does.
        extensions = json.loads((self.fixtures / "extensions.json").read_text())
        self.assertEqual(self.page.driver.find_element(By.ID, "file-input").get_attribute("accept"),
                         ",".join(f".{extension}" for extension in extensions))
        slider = next(row for row in rows if row["name"] == "TrackBar1")
        self.assertEqual(self.page.driver.find_element(By.ID, "slider").get_attribute("title"),
                         slider["toolTip"])

        # The keys as the table gives them, through the page's key handling.
        self.page.open(self.fixtures / "play-640x480-60.xvd")
        self.assertEqual(self.page.dismiss_messages(), [])
        for key, zoom in (("2", 2), ("8", 8), ("1", 1)):
            self.page.key(key)
            self.assertEqual(self.page.state()["zoom"], zoom, f"key {key}")
        self.page.key(Keys.END)
        self.page.key(Keys.HOME)
        self.assertEqual(self.page.counter(), "0/239")
        for stop_key in ("s", Keys.ESCAPE):
            self.page.key(" ")
            self.assertEqual(self.page.state()["playing"], 1)
            self.page.key(stop_key)
            self.assertEqual(self.page.state()["playing"], 0, f"stopped by {stop_key!r}")
        ActionChains(self.page.driver).key_down(Keys.ALT).send_keys("w").key_up(Keys.ALT).perform()
        self.page.idle()
        self.assertEqual(self.page.state()["movieOpen"], 0)
        self.assertEqual(self.page.counter(), "----/----")

    def test_escape_in_full_screen_stops_as_in_the_window(self):
        self.page.open(self.fixtures / "play-640x480-60.xvd")
        self.assertEqual(self.page.dismiss_messages(), [])
        full_screen = "return document.fullscreenElement !== null;"

        def play_in_full_screen():
            self.page.key(Keys.HOME)
            if not self.page.run(full_screen):
                self.page.key(Keys.F11)
                self.assertTrue(self.page.run(full_screen))
            self.page.key(" ")
            self.assertEqual(self.page.state()["playing"], 1)

        # Escape as the page receives it: Stop, and full screen stays.
        play_in_full_screen()
        self.page.key(Keys.ESCAPE)
        self.assertEqual(self.page.state()["playing"], 0)
        self.assertTrue(self.page.run(full_screen))
        # The browser's own way out of full screen (Escape where the page cannot keep it) stops
        # as Escape does.
        play_in_full_screen()
        self.page.driver.set_script_timeout(TIMEOUT)
        self.page.driver.execute_async_script(
            "document.exitFullscreen().then(arguments[0]);")
        self.page.idle()
        self.assertEqual(self.page.state()["playing"], 0)
        # The page's own way out, F11, leaves playback as it is.
        play_in_full_screen()
        self.page.key(Keys.F11)
        self.assertFalse(self.page.run(full_screen))
        self.assertEqual(self.page.state()["playing"], 1)
        self.page.click("stop-button")

    def test_keys_beside_the_panel_and_the_choices_the_browser_keeps(self):
        movies = sorted(p for p in self.demos.iterdir() if p.is_file())[:3]
        self.page.open(movies[0])
        self.page.dismiss_messages()
        for keys, caption in (("]", "2x"), ("]]]", "4x"), ("[[[[[[", "1/4x"),
                              (Keys.BACKSPACE, "")):
            self.page.key(keys)
            self.assertEqual(self.page.state()["speedCaption"], caption)
            self.assertEqual(self.page.driver.find_element(By.ID, "speed").text, caption)
        self.page.key("l")
        self.assertEqual(self.page.state()["loop"], 1)
        self.page.key("0")
        state = self.page.state()
        self.assertEqual(state["zoomToFit"], 1)
        box = self.page.run("const b = document.getElementById('picture-box');"
                            "return [b.clientWidth, b.clientHeight];")
        zoom = state["zoom"]
        self.assertLessEqual(round(state["frameWidth"] * zoom * state["pixelAspect"]), box[0])
        self.assertLessEqual(state["frameHeight"] * zoom, box[1])
        self.assertTrue(round(state["frameWidth"] * (zoom + 1) * state["pixelAspect"]) > box[0]
                        or state["frameHeight"] * (zoom + 1) > box[1])
        # Fit is kept for the next movie opened, as the zoom buttons' factors are.
        self.page.click("close-button")
        self.page.open(movies[1])
        self.page.dismiss_messages()
        self.assertEqual(self.page.state()["zoomToFit"], 1)
        self.page.click("x3-button")
        self.page.click("close-button")
        self.page.open(movies[2])
        self.page.dismiss_messages()
        self.assertEqual(self.page.state()["zoom"], 3)
        self.page.click("close-button")

    def test_a_movie_past_4_gib_opens_shows_its_last_frame_and_plays(self):
        movie = self.fixtures / "sparse.xvd"
        self.assertGreater(movie.stat().st_size, 4 << 30)
        self.page.open(movie)
        self.assertEqual(self.page.dismiss_messages(), [])
        self.page.key(Keys.END)
        self.assertEqual(self.page.counter(), "29999/29999")
        self.assertSameBytes((self.fixtures / "sparse-last.bmp").read_bytes(),
                             self.page.save()[1], "the last frame")
        # Seek close to the end and play through to it.
        self.page.run("const s = document.getElementById('slider'); s.value = 29940;"
                      "s.dispatchEvent(new Event('input'));")
        self.page.idle()
        self.assertEqual(self.page.counter(), "29940/29999")
        self.page.click("play-button")
        deadline = time.monotonic() + TIMEOUT
        while self.page.state()["playing"] and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.page.counter(), "29999/29999")
        memory = self.page.run("return document.getElementById('memory').dataset;")
        self.assertLessEqual(int(memory["moduleMemory"]),
                             int(memory["movieMemory"]) + (32 << 20))

    def test_60_frames_a_second_play_every_frame_in_animation_frames_of_their_own(self):
        self.page.open(self.fixtures / "play-640x480-60.xvd")
        self.assertEqual(self.page.dismiss_messages(), [])
        latenesses, refreshes, due, counts = [], [], [], []
        for _ in range(3):
            self.page.key(Keys.HOME)
            # Each animation frame notes the time and the frame on show; the test, not the
            # player, works out which frames were shown and how late.
            self.page.run(
                "const seen = window.seen = []; const note = (t) => {"
                " seen.push([performance.now(),"
                "   document.getElementById('counter').textContent]);"
                " if (seen.length < 400 && window.seen === seen) requestAnimationFrame(note); };"
                "requestAnimationFrame(note);")
            self.page.key(" ")
            time.sleep(3.2)
            self.page.key(Keys.ESCAPE)
            seen = self.page.run("return window.seen;")
            frame_time = self.page.state()["frameTime"]
            clock_base = float(self.page.run("return document.body.dataset.clockBase;"))
            first_seen = {}
            for when, text in seen:
                if "/" in text and text.split("/")[0] not in first_seen:
                    first_seen[text.split("/")[0]] = when
            shown = sorted(int(n) for n in first_seen)
            # How many frames 3 s hold depends on how busy the machine is (the rate is measured
            # by the benchmark, not here); which frames they are does not: from frame 0 up, none
            # missing, each on show in an animation frame of its own.
            self.assertGreater(len(shown), 10)
            self.assertEqual(shown, list(range(len(shown))))
            lateness = [first_seen[str(n)] - (clock_base + n * frame_time) for n in shown
                        if n > 0]
            latenesses.append(statistics.median(lateness))
            refreshes.append(statistics.median(b[0] - a[0] for a, b in zip(seen, seen[1:])))
            # The frames due by the last animation frame that showed a new one.
            last_seen = first_seen[str(shown[-1])]
            due.append(int((last_seen - clock_base) // frame_time) + 1)
            counts.append(len(shown))
        # The target, reported rather than asserted (a busy machine misses refreshes, and No
        # Drop then stays behind): every frame due shown, the median of the runs' median
        # lateness within one display refresh.
        print(f"\n60 fps playback: median lateness per run {[round(x, 1) for x in latenesses]} ms"
              f" (median {statistics.median(latenesses):.1f} ms), display refresh"
              f" {statistics.median(refreshes):.1f} ms, frames shown {counts} of the frames due"
              f" by then {due}", file=sys.stderr)
        self.page.click("close-button")


if __name__ == "__main__":
    unittest.main(verbosity=2)
