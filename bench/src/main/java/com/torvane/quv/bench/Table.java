package com.torvane.quv.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collection;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.openjdk.jmh.infra.BenchmarkParams;
import org.openjdk.jmh.results.RunResult;
import org.openjdk.jmh.runner.Runner;
import org.openjdk.jmh.runner.options.ChainedOptionsBuilder;
import org.openjdk.jmh.runner.options.OptionsBuilder;
import org.openjdk.jmh.runner.options.TimeValue;

/**
 * Runs the benchmarks and prints one table: each case through the bridge, the floor library and
 * JNA, with the ratios bridge/floor and bridge/JNA, and for content the delivery against memcpy
 * of the same size; the store through the bridge alone. Arguments: an optional regular expression of the benchmarks to run, and
 * "--quick" for one short iteration each (a check that everything runs, not a measurement). The
 * forks get this JVM's library path and a fixed heap of 1 GiB.
 */
public final class Table {
    private Table() {
    }

    record Row(String label, int entries, Map<String, Double> nanos) {
        double ns(String way) {
            return nanos.getOrDefault(way, Double.NaN);
        }
    }

    public static void main(String[] args) throws Exception {
        String include = "com\\.torvane\\.quv\\.bench\\..*Bench";
        boolean quick = false;
        for (String arg : args) {
            if (arg.equals("--quick")) {
                quick = true;
            } else {
                include = arg;
            }
        }
        String libraries = System.getProperty("java.library.path");
        // The floor library and JNA have no store: only the bridge makes one.
        ChainedOptionsBuilder options = new OptionsBuilder().include(include)
                .exclude("\\.StoreBench\\.(floor|jna)$")
                .jvmArgsAppend("-Djava.library.path=" + libraries, "-Djna.library.path=" + libraries,
                        "-Xms1g", "-Xmx1g", "-XX:+AlwaysPreTouch", "-Dfile.encoding=UTF-8");
        if (quick) {
            options.warmupIterations(0).measurementIterations(1)
                    .measurementTime(TimeValue.milliseconds(200));
        }
        Collection<RunResult> results = new Runner(options.build()).run();
        String table = table(rows(results));
        System.out.println();
        System.out.print(table);
        Path out = Path.of(System.getProperty("bench.table", "bench/target/table.md"));
        try {
            Files.createDirectories(out.toAbsolutePath().getParent());
            Files.writeString(out, table);
        } catch (IOException e) {
            System.err.println("table not written to " + out + ": " + e);
        }
    }

    static List<Row> rows(Collection<RunResult> results) {
        Map<String, Row> rows = new LinkedHashMap<>();
        Map<Integer, Double> memcpy = new LinkedHashMap<>();
        for (RunResult r : results) {
            BenchmarkParams p = r.getParams();
            String benchmark = p.getBenchmark();
            String method = benchmark.substring(benchmark.lastIndexOf('.') + 1);
            String type = benchmark.substring(0, benchmark.lastIndexOf('.'));
            type = type.substring(type.lastIndexOf('.') + 1);
            double ns = r.getPrimaryResult().getScore();
            String label;
            int entries = 1;
            switch (type) {
                case "MemcpyBench" -> {
                    memcpy.put(Integer.parseInt(p.getParam("size")), ns);
                    continue;
                }
                case "FrameBench" -> label = "frame: ZamFreeResource(0)";
                case "FolderListBench", "DocumentListBench" -> {
                    entries = Integer.parseInt(p.getParam("entries"));
                    label = (type.startsWith("Folder") ? "folder" : "document") + " list of "
                            + entries + ", per entry";
                }
                case "AttrListBench" -> {
                    entries = Integer.parseInt(p.getParam("entries"));
                    label = "attribute list of " + entries + ", "
                            + (p.getParam("values").equals("ascii") ? "ASCII" : "non-ASCII")
                            + ", per entry";
                }
                case "ContentBench" -> label = "content, option " + p.getParam("option") + ", "
                        + size(Integer.parseInt(p.getParam("size")));
                case "StoreBench" -> label = "store, option 1, "
                        + size(Integer.parseInt(p.getParam("size")));
                case "OverlaysBench" -> label = "retrieval with 100 overlays";
                case "ConnectBench" -> label = "connect, eight texts in";
                default -> label = type;
            }
            int n = entries;
            rows.computeIfAbsent(label, l -> new Row(l, n, new LinkedHashMap<>()))
                    .nanos().put(method, ns / entries);
        }
        List<Row> list = new ArrayList<>(rows.values());
        for (Map.Entry<Integer, Double> m : memcpy.entrySet()) {
            String size = size(m.getKey());
            for (Row row : list) {
                if (row.label().startsWith("content") && row.label().endsWith(", " + size)) {
                    row.nanos().put("memcpy", m.getValue());
                }
            }
        }
        return list;
    }

    static String size(int bytes) {
        return bytes >= (1 << 20) ? (bytes >> 20) + " MiB" : (bytes >> 10) + " KiB";
    }

    static String ns(double ns) {
        if (Double.isNaN(ns)) {
            return "";
        }
        return ns >= 100_000 ? String.format("%,.0f µs", ns / 1000) : String.format("%,.0f ns", ns);
    }

    static String ratio(double a, double b) {
        return Double.isNaN(a) || Double.isNaN(b) ? "" : String.format("%.2f", a / b);
    }

    static String table(List<Row> rows) {
        StringBuilder t = new StringBuilder();
        t.append("| case | bridge | floor | JNA | bridge/floor | bridge/JNA | memcpy | "
                + "memcpy/bridge |\n|---|--:|--:|--:|--:|--:|--:|--:|\n");
        for (Row r : rows) {
            double bridge = r.ns("bridge");
            double memcpy = r.ns("memcpy");
            t.append(String.format("| %s | %s | %s | %s | %s | %s | %s | %s |%n", r.label(),
                    ns(bridge), ns(r.ns("floor")), ns(r.ns("jna")), ratio(bridge, r.ns("floor")),
                    ratio(bridge, r.ns("jna")), ns(memcpy), ratio(memcpy, bridge)));
        }
        return t.toString();
    }
}
