#!/usr/bin/env python3
"""Rebuilds every file of the bundled demo story from the sources in this file.

    python3 make_demo.py            scripts, pictures and the sound
    python3 make_demo.py scripts    the scripts only (no ImageMagick needed)

Scripts are written here in UTF-8 and stored the way story scripts are kept: Windows-1251
text with CR LF line ends. Pictures are drawn with ImageMagick's `convert` (gradients,
shapes, seeded noise and text in the Liberation fonts); the ambient loop is synthesised
in plain Python. Random choices are seeded, so a rebuild gives the same story.
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
STORY = os.path.dirname(HERE)

# ---------------------------------------------------------------------------------------
# Scripts
#
# Authoring notes (how the player lays text out):
#  * a script line that ends in text is followed by a line feed only when the next line
#    starts with text, so every paragraph here ends with "#" (line break) or "##" (line
#    break and an empty line), which works whatever comes next;
#  * a command and its arguments stay on one line; jm ends its line;
#  * marker names are longer than two letters, so they are never read as commands;
#  * a menu item whose text has blanks is put in double quotes, its # and target included;
#  * the player draws the text window and the Next prompt itself: the pictures leave their
#    places free and paint no panels or plates for them.
# ---------------------------------------------------------------------------------------

SIZE = 12
RU = "{ta %d 'White' 'Black' '' ''}" % SIZE           # Russian text: white on black
EN = "{ta %d 'MedGray' 'Black' '' 'i'}" % SIZE        # English text: grey italics
HEAD = "{ta %d 'White' 'Black' '' 'b'}" % SIZE        # headings: bold
HINT = "{ta %d 'Lime' 'Black' '' ''}" % SIZE          # the reader's hints: green
# Choice items and title labels: serif, white, green under the pointer.
MENU_STYLE = "14 'White' 'Lime' 'Times New Roman'"
FLASH = "{ta %d 'Red' 'Black' '' 'b'}" % SIZE         # the lamp

# Window places (left, top, width, height). The title page leaves the painted title and
# the lighthouse free; the chapters use larger windows. The backgrounds are painted to fit.
TITLE_RECT = (64, 300, 672, 400)
DUSK_RECT = (40, 40, 740, 660)
NIGHT_RECT = (112, 84, 800, 600)
LOG_RECT = (212, 64, 600, 640)


def wt(rect):
    return "{wt %d %d %d %d}" % rect


APEX = [
    # Title screen: the text window steps aside and four labels under the painted title lead
    # into the story or out of it. The Next prompt gets its place and style for the whole
    # story: bottom right of the screen, clear of every chapter's window, on its own plate.
    # The empty menu stops the run without a prompt; only a label click goes on.
    "{bk 'Menu1.jpg'}{pl 'ambient.wav'}{th}{ti 30}{vr 'visited'}{vr 'n'}"
    "{ln 'Main' 'bz' 118 40 12 'Дальше »' 'White' 'Lime' 'Courier New'}"
    "{lb 'Begin' 'bt' 72 330 24 '&Начать историю' 'White' 'Lime' 'Times New Roman'}{la 'Begin' 'prologue'}"
    "{lb 'BeginEn' 'bit' 74 366 16 'Begin the story' 'White' 'Lime' 'Times New Roman'}{la 'BeginEn' 'prologue'}"
    "{lb 'Quit' 'bt' 72 420 20 'Выйти' 'White' 'Red' 'Times New Roman'}{la 'Quit' 'quit.txt'}"
    "{lb 'QuitEn' 'bit' 74 452 14 'Quit' 'White' 'Red' 'Times New Roman'}{la 'QuitEn' 'quit.txt'}"
    "{cs ''}",
    # The first page. wt places the window and clears the start-up probe off the page.
    "{prologue}{lf 'Begin'}{lf 'BeginEn'}{lf 'Quit'}{lf 'QuitEn'}" + wt(TITLE_RECT) + "{ts}{tb 'Black'}"
    "{ta %d 'White' 'Black' 'Courier New' 'b'}ВЕЧЕР У МАЯКА#" % SIZE,
    EN + "An Evening at the Lighthouse##",
    RU + "Эту маленькую историю orvane печатает для вас сам: буква за буквой, "
    "как старая пишущая машинка. Длинные абзацы сами переносятся по словам, а курсор "
    "мигает, пока вы читаете.##",
    EN + "orvane types this little story for you by itself, letter by letter, like an "
    "old typewriter. Long paragraphs wrap at word boundaries on their own, and the cursor "
    "blinks while you read.##",
    RU + "Удерживайте любую клавишу, и машинка застучит вдесятеро быстрее.#",
    EN + "Hold any key down and the typewriter goes ten times faster.##",
    HINT + "Нажмите Enter, пробел или «Дальше» внизу справа.#",
    "Press Enter, Space or click «Дальше» at the bottom right.{st}",

    # Chapter one: at dusk. Long enough to fill a page, so the player asks for the next.
    wt(DUSK_RECT) + "{bk 'dusk.jpg'}" + HEAD + "Глава первая. Смотритель#",
    EN + "Chapter One. The Keeper##",
    RU + "На скалистом мысу, там, где море встречается с небом, стоит старый маяк. Каждый "
    "вечер, когда солнце опускается за край воды, смотритель Пётр Ильич надевает вязаный "
    "свитер, берёт фонарь и связку ключей и выходит из маленького дома с зелёной дверью. "
    "Кот Уголёк провожает его до калитки.##",
    EN + "On a rocky cape, where the sea meets the sky, stands an old lighthouse. Every "
    "evening, when the sun sinks below the edge of the water, the keeper, Pyotr Ilyich, "
    "puts on his knitted sweater, takes his lantern and his bunch of keys, and steps out "
    "of his little house with the green door. His cat, Ember, sees him to the gate.##",
    RU + "Ветер пахнет солью и водорослями. Внизу ворчат волны, перекатывая гальку, а над "
    "головой одна за другой зажигаются первые звёзды. Смотритель любит этот час больше "
    "всех: день уже кончился, а ночь ещё не началась.##",
    EN + "The wind smells of salt and seaweed. Down below the waves grumble, rolling the "
    "pebbles, and overhead the first stars come out one after another. The keeper loves "
    "this hour best of all: the day is already over, and the night has not yet begun.##",
    RU + "Он отпирает тяжёлую дверь и поднимается по винтовой лестнице, считая ступени: "
    "раз...{pa 600} два...{pa 600} три...{pa 900} сто семь!##",
    EN + "He unlocks the heavy door and climbs the spiral stair, counting the steps: "
    "one...{pa 600} two...{pa 600} three...{pa 900} a hundred and seven!##",
    "{ti 110}" + RU + "Наверху тихо. Медленно-медленно поднимается луна...{ti 6} а чайки "
    "носятся вокруг фонаря быстро-быстро-быстро!{ti 30}##",
    "{ti 110}" + EN + "It is quiet up here. Slowly, slowly the moon rises...{ti 6} and the "
    "gulls whirl round the lantern quick-quick-quick!{ti 30}##",
    RU + "Пора зажигать лампу. Пётр Ильич, как всегда, проверяет её трижды:#",
    EN + "Time to light the lamp. As always, Pyotr Ilyich tests it three times:##",
    # A counted loop: the flash line is typed while n goes 1, 2, 3.
    "{flash}{eq 'n' n+1}" + FLASH + "Вспышка!{pa 300} Flash!" + RU + "{pa 500}#",
    "{if 'n' 3 'steady'}{gt 'flash'}",
    "{steady}#" + RU + "Три вспышки: лампа в порядке, и луч поплыл над морем.#",
    EN + "Three flashes: the lamp is fine, and the beam sails out over the sea.##",
    RU + "Пётр Ильич заваривает чай с чабрецом, ставит кружку на подоконник и долго "
    "смотрит, как луч гладит волны: раз, и море вспыхивает серебром; два, и снова темно.##",
    EN + "Pyotr Ilyich brews a pot of thyme tea, sets his mug on the windowsill and watches "
    "for a long while as the beam strokes the waves: once, and the sea flashes silver; "
    "twice, and all is dark again.##",
    # The first choice, in a column on the main window under the text window.
    RU + "Пора сделать запись в вахтенном журнале. Но с галереи сейчас так хорошо видно море...#",
    EN + "Time to write in the logbook. But the sea looks so fine from the gallery just now..."
    "{ca 'b' 40 712 " + MENU_STYLE + "}"
    "{cs '\"Открыть журнал · Open the logbook#logbook\"|\"Выйти на галерею · Step onto the gallery#gallery\"'}",
    "{gallery}##" + RU + "Пётр Ильич выходит на галерею. Внизу шумит прибой, над головой кружит луч, "
    "а далеко в море мигает огонёк рыбацкого бота.##",
    EN + "Pyotr Ilyich steps out onto the gallery. The surf roars below, the beam circles "
    "overhead, and far out at sea a fishing boat's light blinks.##",
    RU + "Налюбовавшись, он возвращается к журналу.#",
    EN + "When he has looked his fill, he goes back to the logbook.{st}",
    # Both ways meet here. Through the garden and back: its own script and pictures
    # (tools/make_sprites.py). The return replays the jump line, whose guard then goes on at
    # the marker below it.
    "{logbook}{if 'gardenSeen' 1 'gardenDone'}{jm 'garden.txt'}",
    "{gardenDone}",
    # To the logbook and back. The return replays this line on a cleared page, so once the
    # logbook has been visited the if skips the jump and goes on at the marker.
    "{if 'visited' 1 'night'}{jm 'logbook.txt'}",

    # Chapter three: night (chapter two is the logbook in its own file).
    "{night}" + wt(NIGHT_RECT) + "{bk 'night.jpg'}{tb 'Black'}" + HEAD + "Глава третья. Ночь#",
    EN + "Chapter Three. Night##",
    RU + "Журнал закрыт, чернила сохнут. Пётр Ильич задувает свечу и выходит на галерею. "
    "Луч медленно обходит море, и на воде дрожит лунная дорожка. Посмотрите и вы.##",
    EN + "The logbook is shut and the ink is drying. Pyotr Ilyich blows out the candle and "
    "steps out onto the gallery. The beam slowly circles the sea, and a moonlit path "
    "trembles on the water.##",
    # The second choice hangs under the text window's bottom edge.
    HINT + "Что дальше? What next?"
    "{ca 'sD' 'Text' " + MENU_STYLE + "}"
    "{cs '\"Посмотреть на море · Look at the sea#view\"|\"Проверить лампу · See to the lamp#lamp\"'}",
    # The open view while the text window is away, then the page again.
    "{view}##" + RU + "Посмотрите и вы. " + EN + "Have a look yourself.{pa 1500}"
    "{bk 'sky.jpg'}{th}{pa 5000}{bk 'night.jpg'}{ts}##{gt 'verse'}",
    "{lamp}##" + RU + "Пётр Ильич поднимается к фонарю и протирает стёкла. Лампа горит ровно.#",
    EN + "Pyotr Ilyich climbs to the lantern and wipes the glass. The lamp burns steady.##",
    # Both ways meet at the verse: one script line, broken with "#".
    "{verse}" + HINT + "Волна за волной,#звезда за звездой —#маяк до утра#горит над водой.##",
    "{ta %d 'Lime' 'Black' '' 'i'}Wave after wave#and star after star,#the lamp burns till "
    "dawn#for ships from afar.##" % SIZE,
    RU + "Утром придёт новый день, а пока спокойной ночи.#",
    EN + "Morning will bring a new day. Until then, good night.##",
    # Dot rows on both sides of the last words.
    RU + "{dq} " + HEAD + "Конец · The End" + RU + "{dq}##",
    HINT + "Нажмите Enter, чтобы закрыть. Press Enter to close.{st}",
    "{ex}",
]

LOGBOOK = [
    # Chapter two: a paper page on the keeper's desk. Setting the variable first tells
    # the calling file that the logbook has been seen.
    "{eq 'visited' 1}" + wt(LOG_RECT) + "{bk 'logbook.jpg'}{tb 'White'}"
    "{ta %d 'Black' 'White' '' 'b'}ВАХТЕННЫЙ ЖУРНАЛ#" % SIZE,
    "{ta %d 'Gray' 'White' '' 'i'}Chapter Two. The Logbook#" % SIZE,
    "{ta %d 'Black' 'White' '' ''}{df}#" % SIZE,
    "Маяк / Light:       {dq} Северный мыс#",
    "Смотритель / Keeper:{dq} П. И.#",
    "Погода / Weather:   {dq} ясно, clear#",
    "{df}#",
    # An empty screen line; a "#" of its own, since the dot row fills its line to the edge.
    "#",
    "21:00  Зажёг лампу: три вспышки, луч ровный. "
    "Lit the lamp: three flashes, a steady beam.##",
    "21:40  Мимо прошёл рыбацкий бот «Чайка», помигал нам фонарём. "
    "The fishing boat Chaika went by and blinked her lantern at us.##",
    "22:15  На перилах галереи сидела сова. Посмотрела на меня и улетела. "
    "An owl sat on the gallery rail, looked at me and flew off.##",
    "22:30  Всё спокойно. All quiet.##",
    "{dh}#",
    "Подпись / Signature:{dq} П. И.##",
    "{ta %d 'Red' 'White' '' 'i'}Закрыть журнал: Enter. Close the logbook: Enter.{st}" % SIZE,
    "{rt}",
]


def write_script(name, lines):
    data = "\r\n".join(lines) + "\r\n"
    path = os.path.join(STORY, "script", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode("cp1251"))


# The title screen's way out.
QUIT = ["{ex}"]


def make_scripts():
    write_script("apex.txt", APEX)
    write_script("logbook.txt", LOGBOOK)
    write_script("quit.txt", QUIT)


# ---------------------------------------------------------------------------------------
# Pictures (1024 x 768 JPEG). The player draws the text window and the Next prompt itself,
# so the pictures paint nothing for them: a hidden window leaves the view whole.
# ---------------------------------------------------------------------------------------


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def stars_mvg(seed, count, top, bottom):
    rnd = random.Random(seed)
    out = []
    for _ in range(count):
        x = rnd.uniform(0, 1024)
        y = rnd.uniform(top, bottom)
        r = rnd.choice([0.6, 0.8, 0.8, 1.0, 1.2, 1.6])
        g = rnd.randint(170, 255)
        out.append("fill 'rgba(%d,%d,255,%.2f)' circle %.1f,%.1f %.1f,%.1f"
                   % (g, g, rnd.uniform(0.5, 1.0), x, y, x + r, y))
    return " ".join(out)


def glints_mvg(seed, cx, top, bottom, colour):
    """Short horizontal strokes on the water under a light: its reflection."""
    rnd = random.Random(seed)
    out = ["stroke '%s' stroke-width 2" % colour]
    for _ in range(70):
        y = rnd.uniform(top, bottom)
        spread = 8 + (y - top) * 0.35
        x = cx + rnd.gauss(0, spread / 2)
        half = rnd.uniform(4, 14) * (1 + (y - top) / (bottom - top))
        out.append("line %.1f,%.1f %.1f,%.1f" % (x - half, y, x + half, y))
    return " ".join(out)


def lighthouse_mvg(x, base, height, width):
    """A striped tower with a lit lantern room; (x, base) is the middle of its foot."""
    top_w = width * 0.62
    top = base - height
    d = []
    # tower
    d.append("fill '#ece6da' polygon %d,%d %d,%d %d,%d %d,%d"
             % (x - width / 2, base, x + width / 2, base, x + top_w / 2, top, x - top_w / 2, top))
    # two red bands
    for f0, f1 in ((0.22, 0.38), (0.58, 0.74)):
        y0, y1 = base - height * f0, base - height * f1
        w0 = width / 2 - (width - top_w) / 2 * f0
        w1 = width / 2 - (width - top_w) / 2 * f1
        d.append("fill '#b3343c' polygon %d,%d %d,%d %d,%d %d,%d"
                 % (x - w0, y0, x + w0, y0, x + w1, y1, x - w1, y1))
    # gallery, lantern room and roof
    d.append("fill '#2a2a33' rectangle %d,%d %d,%d" % (x - top_w / 2 - 8, top - 6, x + top_w / 2 + 8, top))
    d.append("fill '#ffe9a8' rectangle %d,%d %d,%d" % (x - top_w / 2 + 3, top - 34, x + top_w / 2 - 3, top - 6))
    d.append("fill '#2a2a33' polygon %d,%d %d,%d %d,%d"
             % (x - top_w / 2 - 4, top - 34, x + top_w / 2 + 4, top - 34, x, top - 58))
    return " ".join(d), (x, top - 20)


def make_dusk(path, tmp, title):
    """Dusk over the sea with the lighthouse on the right; Menu1.jpg adds the title."""
    sky = os.path.join(tmp, "dusk-sky.png")
    tower, lamp = lighthouse_mvg(880, 600, 230, 56)
    lx, ly = lamp
    beam = os.path.join(tmp, "dusk-beam.png")
    convert("-size", "1024x562", "xc:none",
            "-draw", "fill 'rgba(255,236,170,0.30)' polygon %d,%d %d,%d %d,%d" % (lx, ly, -40, ly - 250, -40, ly - 60),
            "-blur", "0x6", beam)
    glow = os.path.join(tmp, "dusk-glow.png")
    convert("-size", "1024x562", "xc:none",
            "-draw", "fill 'rgba(255,214,150,0.9)' circle 250,562 250,496",
            "-blur", "0x28", glow)
    # The sky down to the horizon, with the setting sun; the sea goes under it, so only
    # the upper half of the sun shows.
    convert("-size", "1024x300", "gradient:#141a3b-#5b4a8b",
            "-size", "1024x262", "gradient:#5b4a8b-#f4b38a", "-append",
            "-draw", stars_mvg(3, 60, 0, 200),
            glow, "-composite",
            "-draw", "fill '#ffd9a0' circle 250,562 250,500",
            beam, "-composite", sky)
    picture = [sky, "-size", "1024x206", "gradient:#2c3b6b-#0b1130", "-append",
               "-draw", glints_mvg(5, 250, 566, 700, "rgba(255,200,150,0.55)"),
               "-draw", "fill '#141222' polygon 760,640 800,596 850,588 905,592 955,604 1000,590 "
               "1024,600 1024,768 700,768 720,690",
               "-draw", tower]
    if title:
        picture += ["-font", "Liberation-Serif-Bold-Italic", "-pointsize", "76",
                    "-fill", "rgba(0,0,0,0.35)", "-annotate", "+68+148", "Вечер у маяка",
                    "-fill", "#fff4e0", "-annotate", "+64+144", "Вечер у маяка",
                    "-font", "Liberation-Serif-Italic", "-pointsize", "34",
                    "-fill", "#f6d9c0", "-annotate", "+70+200", "An Evening at the Lighthouse",
                    "-font", "Liberation-Sans", "-pointsize", "15",
                    "-fill", "rgba(255,255,255,0.7)", "-annotate", "+72+242",
                    "a typewriter story for orvane  ·  история для пишущей машинки"]
    convert(*picture, "-quality", "90", path)


def boat_mvg(x, y):
    """A small fishing boat on the horizon with a lit lantern at its mast; (x, y) is the
    middle of its waterline."""
    return " ".join([
        "fill '#06070d' polygon %d,%d %d,%d %d,%d %d,%d" % (x - 34, y - 10, x + 38, y - 10, x + 26, y + 2, x - 26, y + 2),
        "fill '#06070d' rectangle %d,%d %d,%d" % (x - 12, y - 20, x + 6, y - 10),
        "stroke '#06070d' stroke-width 2 line %d,%d %d,%d" % (x + 14, y - 10, x + 14, y - 62),
        "fill 'rgba(190,196,220,0.55)' stroke none polygon %d,%d %d,%d %d,%d" % (x + 16, y - 60, x + 16, y - 14, x + 44, y - 14),
        "fill '#ffd77a' circle %d,%d %d,%d" % (x + 14, y - 64, x + 17, y - 64),
    ])


def make_night(path, tmp, brighter):
    """Night: stars, the moon and its path on the water, a distant beam and a boat.
    sky.jpg, the open view shown while the text window is away, has the beam brighter."""
    sky = os.path.join(tmp, "night.png")
    convert("-size", "1024x600", "gradient:#04060f-#1b2752",
            "-size", "1024x168", "gradient:#0d1533-#02040b", "-append", sky)
    glow = os.path.join(tmp, "moonglow.png")
    convert("-size", "1024x768", "xc:none",
            "-draw", "fill 'rgba(240,236,210,0.8)' circle 975,44 975,0",
            "-draw", "fill 'rgba(255,240,190,0.9)' circle 62,541 74,541",
            "-draw", "fill 'rgba(255,215,122,0.8)' circle 534,536 534,526",
            "-blur", "0x26", glow)
    tower, lamp = lighthouse_mvg(62, 600, 72, 20)
    lx, ly = lamp
    beam = os.path.join(tmp, "night-beam.png")
    convert("-size", "1024x768", "xc:none",
            "-draw", "fill 'rgba(255,240,190,%.2f)' polygon %d,%d %d,%d %d,%d"
            % (0.32 if brighter else 0.20, lx, ly, 1060, ly - 180, 1060, ly - 50),
            "-blur", "0x5", beam)
    picture = [sky,
               "-draw", stars_mvg(21, 420, 0, 590),
               glow, "-composite",
               "-draw", "fill '#f2eed8' circle 975,44 975,12",
               "-draw", "fill 'rgba(200,196,170,0.55)' circle 963,36 963,28 circle 985,58 985,52",
               "-draw", glints_mvg(8, 975, 604, 700, "rgba(240,236,200,0.5)"),
               "-draw", glints_mvg(9, 534, 606, 640, "rgba(255,215,122,0.35)"),
               beam, "-composite",
               "-draw", boat_mvg(520, 600),
               "-draw", "fill '#05060c' polygon 0,610 30,596 95,598 130,612 150,768 0,768",
               "-draw", tower]
    convert(*picture, "-quality", "90", path)


def make_logbook(path, tmp):
    """graph/logbook.jpg: the keeper's desk, a shadow under the page, a candle, an inkwell."""
    wood = os.path.join(tmp, "wood.png")
    convert("-size", "32x160", "xc:", "-seed", "11", "+noise", "Random",
            "-channel", "G", "-separate", "+channel", "-virtual-pixel", "tile", "-blur", "0x1",
            "-resize", "1024x768!",
            "(", "-size", "1024x768", "xc:", "-seed", "12", "+noise", "Random",
            "-channel", "G", "-separate", "+channel", "-virtual-pixel", "tile",
            "-motion-blur", "0x60+0", "-auto-level", ")",
            "-compose", "blend", "-define", "compose:args=70", "-composite",
            "-auto-level", "-sigmoidal-contrast", "3x50%",
            "+level-colors", "#4a2813,#a86c3a", wood)
    light = os.path.join(tmp, "candlelight.png")
    convert("-size", "1024x768", "xc:none",
            "-draw", "fill 'rgba(255,200,120,0.45)' circle 110,430 110,230",
            "-draw", "fill 'rgba(255,230,160,0.95)' circle 110,468 110,452",
            "-blur", "0x40", light)
    planks = " ".join("fill 'rgba(30,14,4,0.7)' rectangle 0,%d 1024,%d" % (y, y + 2) for y in (190, 420, 640))
    convert(wood, "-draw", planks, light, "-composite",
            # candle in its holder
            "-draw", "fill '#3a2a1c' ellipse 110,596 56,14 0,360",
            "-draw", "fill '#6b4a2a' ellipse 110,590 48,11 0,360",
            "-draw", "fill '#f3ead2' rectangle 96,486 124,590",
            "-draw", "fill '#d8ccb0' rectangle 116,486 124,590",
            "-draw", "stroke '#2a1a0a' stroke-width 2 line 110,486 110,476",
            "-draw", "fill '#ffd36b' ellipse 110,462 8,16 0,360",
            "-draw", "fill '#fff6d8' ellipse 110,466 4,8 0,360",
            # inkwell and a quill
            "-draw", "fill '#15131c' ellipse 920,606 40,12 0,360",
            "-draw", "fill '#1f1d2a' rectangle 880,560 960,606",
            "-draw", "fill '#15131c' ellipse 920,560 40,12 0,360",
            "-draw", "fill '#34304a' rectangle 905,536 935,560",
            "-draw", "fill '#0c0b10' ellipse 920,536 15,5 0,360",
            "-draw", "stroke '#f1ece0' stroke-width 3 line 926,540 990,380",
            "-draw", "fill '#f1ece0' polygon 990,380 1004,400 968,470 958,462",
            "-quality", "90", path)


def make_pictures():
    graph = os.path.join(STORY, "graph")
    os.makedirs(graph, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        make_dusk(os.path.join(graph, "Menu1.jpg"), tmp, title=True)
        make_dusk(os.path.join(graph, "dusk.jpg"), tmp, title=False)
        make_night(os.path.join(graph, "night.jpg"), tmp, brighter=False)
        make_night(os.path.join(graph, "sky.jpg"), tmp, brighter=True)
        make_logbook(os.path.join(graph, "logbook.jpg"), tmp)


# ---------------------------------------------------------------------------------------
# Sound: a soft 3-second loop, mono, 22050 Hz, 16 bit. Every partial makes a whole number
# of cycles in the loop and the surf noise is filtered around the loop, so the end joins
# the start without a click.
# ---------------------------------------------------------------------------------------

RATE = 22050
SECONDS = 3


def make_sound():
    n = RATE * SECONDS
    rnd = random.Random(42)
    noise = [rnd.uniform(-1.0, 1.0) for _ in range(n)]
    # Two passes of a one-pole low-pass around the loop: the second starts in the state
    # the first ended in, so the filtered surf is continuous across the join.
    surf = [0.0] * n
    for stage in range(2):
        src = noise if stage == 0 else surf[:]
        y = 0.0
        for _ in range(2):
            for i in range(n):
                y += 0.035 * (src[i] - y)
                surf[i] = y
    peak = max(abs(v) for v in surf) or 1.0
    # A low chord (A, E, A, C#), each note a whole number of cycles in 3 s.
    notes = [110.0, 164.0 + 2 / 3, 220.0, 277.0 + 1 / 3]
    frames = bytearray()
    for i in range(n):
        t = i / RATE
        swell = 0.55 + 0.45 * math.sin(2 * math.pi * t / SECONDS - math.pi / 2) ** 2
        pad = sum(math.sin(2 * math.pi * f * t) * (0.5 ** k) for k, f in enumerate(notes))
        shimmer = 0.5 + 0.5 * math.sin(2 * math.pi * 2 * t / SECONDS)
        v = 0.30 * surf[i] / peak * swell + 0.07 * pad * (0.7 + 0.3 * shimmer)
        frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 20000))
    path = os.path.join(STORY, "sound", "ambient.wav")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def main(argv):
    what = argv[1] if len(argv) > 1 else "all"
    make_scripts()
    if what == "all":
        make_pictures()
        make_sound()


if __name__ == "__main__":
    main(sys.argv)
