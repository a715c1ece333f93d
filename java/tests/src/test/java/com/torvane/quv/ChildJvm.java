package com.torvane.quv;

import java.lang.management.ManagementFactory;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * A second JVM of the tests: this JVM's java, under the same checked JNI (and native access
 * enabled where the JVM asks for it), with the native libraries and the class path, and the
 * locale pinned to C.UTF-8 (the platform's charset follows it) unless the caller sets another.
 */
final class ChildJvm {
    private ChildJvm() {
    }

    static ProcessBuilder command(List<String> options, Class<?> main, String... args) {
        List<String> command = new ArrayList<>(List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString()));
        command.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments().stream()
                .filter(a -> a.equals("-Xcheck:jni")).toList());
        command.add("-XX:+DisplayVMOutputToStderr");
        // JDK 24 and later warn at the bridge's load without it; earlier ones refuse or ignore it.
        if (Runtime.version().feature() >= 24) {
            command.add("--enable-native-access=ALL-UNNAMED");
        }
        command.addAll(options);
        command.addAll(List.of("-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", System.getProperty("java.class.path"), main.getName()));
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().put("LC_ALL", "C.UTF-8");
        return builder;
    }
}
