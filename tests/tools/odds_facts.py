"""What caskro-odds drew or wrote, read back as a browser's parser would read
it, and printed as KEY=VALUE lines for the tests to hold against the rules.

    odds_facts.py svg FILE    the chart: its scales, lines, labels, caption
    odds_facts.py html FILE   the page: its sections, figures and verdicts
"""
import html.parser
import sys
import xml.etree.ElementTree as ET

facts = []


def fact(key, value):
    facts.append(f"{key}={value}")


# ---------------------------------------------------------------------------
# The chart, as SVG.

SVG = "{http://www.w3.org/2000/svg}"


def text_of(element):
    return "".join(element.itertext())


def points(polyline):
    return [tuple(float(v) for v in p.split(",")) for p in polyline.get("points").split()]


def chart_facts(path):
    root = ET.parse(path).getroot()
    fact("root", root.tag.replace(SVG, ""))
    fact("polygons", len(list(root.iter(SVG + "polygon"))))
    fact("filled_polylines", sum(1 for p in root.iter(SVG + "polyline") if p.get("fill") != "none"))
    panels = [e for e in root.iter(SVG + "svg") if e.get("class") == "panel"]
    fact("panels", len(panels))
    scales = set()
    for panel in panels:
        title = next(text_of(t) for t in panel.iter(SVG + "text") if t.get("font-weight") == "bold")
        axis = next(g for g in panel.iter(SVG + "g") if g.get("class") == "y-axis")
        # Each tick's text stands 4 below its line.
        ticks = [(float(text_of(t)), float(t.get("y")) - 4) for t in axis.iter(SVG + "text")]
        scales.add(tuple(ticks))
        (v0, y0), (v1, y1) = ticks[0], ticks[-1]

        def value(y):
            return v0 + (y - y0) * (v1 - v0) / (y1 - y0)

        fact(f"{title}.tick_step", f"{abs(ticks[1][0] - ticks[0][0]):g}")
        zero = next(line for line in panel.iter(SVG + "line") if line.get("class") == "break-even")
        fact(f"{title}.break_even", f"{value(float(zero.get('y1'))):.1f}")
        for line in panel.iter(SVG + "polyline"):
            kind, strategy = line.get("class").split()
            if kind == "expected":
                start, end = points(line)[0], points(line)[-1]
                fact(f"{title}.{strategy}.start", f"{value(start[1]):.1f}")
                fact(f"{title}.{strategy}.after_100", f"{value(end[1]):.1f}")
            else:
                fact(f"{title}.{strategy}.outline_dashes", line.get("stroke-dasharray"))
        for label in panel.iter(SVG + "text"):
            if (label.get("class") or "").startswith("end-value"):
                fact(f"{title}.{label.get('class').split()[1]}.label", text_of(label))
            if label.get("class") == "side":
                fact(f"{title}.side", text_of(label))
    fact("scales", len(scales))
    for group in root.iter(SVG + "g"):
        if group.get("class") in ("legend", "caption"):
            fact(group.get("class"), " | ".join(text_of(t) for t in group.iter(SVG + "text")))


# ---------------------------------------------------------------------------
# The page, as HTML.

VOID = {"meta", "link", "br", "img", "hr", "input", "col", "area", "base", "source", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, tag=None, **attrs):
        for child in self.children:
            if isinstance(child, str):
                continue
            if (tag is None or child.tag == tag) and all(
                    attr in (child.attrs.get(k.rstrip("_")) or "").split() for k, attr in attrs.items()):
                yield child
            yield from child.all(tag, **attrs)

    def one(self, tag=None, **attrs):
        found = list(self.all(tag, **attrs))
        if len(found) != 1:
            raise AssertionError(f"{len(found)} <{tag} {attrs}> where one was wanted")
        return found[0]


class Builder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = self.at = Node("#document", {}, None)
        self.problems = []

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        if self.at.tag != tag:
            self.problems.append(f"</{tag}> closes <{self.at.tag}>")
            return
        self.at = self.at.parent

    def handle_data(self, data):
        self.at.children.append(data)


def cells(row):
    return [" ".join(c.text().split()) for c in row.children if not isinstance(c, str) and c.tag in ("th", "td")]


def page_facts(path):
    builder = Builder()
    with open(path, encoding="utf-8") as page:
        text = page.read()
    builder.feed(text)
    builder.close()
    doc = builder.root
    fact("problems", len(builder.problems) + (builder.at is not doc))
    fact("doctype", text.startswith("<!DOCTYPE html>"))
    fact("scripts", len(list(doc.all("script"))))
    fact("fetched", sum(1 for n in doc.all() for k in ("src", "href") if k in n.attrs) +
         len(list(doc.all("link"))) + len(list(doc.all("iframe"))))
    fact("viewport", any(m.attrs.get("name") == "viewport" for m in doc.all("meta")))
    style = doc.one("style").text()
    fact("print_breaks", "@media print" in style and "break-before: page" in style)
    fact("sections", " ".join(s.attrs.get("id", "?") for s in doc.all("section")))
    for game in doc.all("div", class_="game"):
        name = game.attrs["id"].replace("game-", "")
        fact(f"verdict.{name}", game.one("p", class_="verdict").text())
        for row in game.one("table", class_="odds").one("tbody").all("tr"):
            strategy = row.attrs["class"]
            fact(f"odds.{name}.{strategy}", " | ".join(cells(row)))
    fact("check", doc.one("p", class_="check").text())
    chart = doc.one("section", id_="chart")
    fact("chart.panels", len(list(chart.all("svg", class_="panel"))))
    fact("chart.caption", " | ".join(p.text() for p in chart.one("figcaption").all("p")))
    for table in doc.all("table", class_="log-games"):
        for row in table.all("tr"):
            if "data-game" in row.attrs:
                fact(f"log.{row.attrs['data-game']}.{row.attrs['data-mode']}", " | ".join(cells(row)[2:]))
    for paragraph in ("logs", "moved", "ends"):
        for p in doc.all("p", class_=paragraph):
            fact(paragraph, " ".join(p.text().split()))
    for days in doc.all("svg", class_="days"):
        mode = days.attrs["aria-label"].split()[0]
        fact(f"days.{mode}", " ".join(f"{d.attrs['data-day']}:{d.attrs['data-amount']}" for d in days.all("g", class_="day")))
    for table in doc.all("table", class_="callers"):
        fact(f"callers.{table.attrs['data-mode']}.{table.attrs['data-side']}",
             " | ".join(": ".join(cells(r)) for r in table.one("tbody").all("tr")))
    for table in doc.all("table", class_="ends"):
        fact("ends.table", " | ".join(": ".join(cells(r)) for r in table.one("tbody").all("tr")))


if __name__ == "__main__":
    {"svg": chart_facts, "html": page_facts}[sys.argv[1]](sys.argv[2])
    print("\n".join(facts))
