package com.torvane.quv;

import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.net.URI;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import javax.tools.FileObject;
import javax.tools.ForwardingJavaFileManager;
import javax.tools.JavaCompiler;
import javax.tools.JavaFileObject;
import javax.tools.SimpleJavaFileObject;
import javax.tools.ToolProvider;

/**
 * Look-alikes of the package's classes that a caller might pass by mistake, one field broken in
 * each: left out, declared with another type, or declared static. The bridge reads and writes
 * objects by field name, so each one that it needs must come out as the JVM's own error, never
 * as a crash or a half-made request. Also a plain subclass of each, which must serve like the
 * class itself. They are compiled from source, once per class, when first asked for.
 */
final class BrokenClasses {
    private BrokenClasses() {
    }

    enum How {
        LACKING("lacks"),
        OTHER_TYPE("as another type"),
        STATIC("static");

        final String words;

        How(String words) {
            this.words = words;
        }
    }

    /** Where a field went wrong. */
    record Break(Class<?> of, String field, How how) {
        @Override
        public String toString() {
            return of.getSimpleName() + "." + field + " " + how.words;
        }

        String className() {
            return of.getSimpleName() + "_" + field + "_" + how.name();
        }
    }

    static final String WRONG = "of the wrong class";

    static List<Break> breaksOf(Class<?> type) {
        List<Break> all = new ArrayList<>();
        for (String field : EntryPoints.fieldsOf(type)) {
            for (How how : How.values()) {
                all.add(new Break(type, field, how));
            }
        }
        return all;
    }

    /**
     * A new object of the broken class, holding the values of `like` in every field that kept its
     * name and type; a field declared as another reference type holds a String.
     */
    static Object instance(Break b, Object like) {
        try {
            Class<?> broken = Class.forName(b.className(), true, loader(b.of()));
            Object o = broken.getDeclaredConstructor().newInstance();
            for (Field to : broken.getDeclaredFields()) {
                if (Modifier.isStatic(to.getModifiers())) {
                    continue;
                }
                if (to.getName().equals(b.field())) {
                    if (!to.getType().isPrimitive()) {
                        to.set(o, WRONG);
                    }
                    continue;
                }
                to.set(o, b.of().getField(to.getName()).get(like));
            }
            return o;
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    static String subclassName(Class<?> type) {
        return type.getSimpleName() + "_Sub";
    }

    /** A subclass of `type` that adds nothing: what a caller's own class deriving from it is. */
    static Class<?> subclassOf(Class<?> type) {
        try {
            return Class.forName(subclassName(type), true, loader(type));
        } catch (ClassNotFoundException e) {
            throw new AssertionError(e);
        }
    }

    private static final Map<Class<?>, ClassLoader> LOADERS = new HashMap<>();

    private static synchronized ClassLoader loader(Class<?> type) {
        return LOADERS.computeIfAbsent(type, BrokenClasses::compile);
    }

    static String typeName(Class<?> type) {
        return type.getCanonicalName();
    }

    /** Another type of the same kind: a JNI lookup by the original signature cannot find it. */
    static String otherType(Class<?> type) {
        if (type == int.class) {
            return "long";
        }
        if (type == short.class) {
            return "int";
        }
        if (type == boolean.class || type == byte.class) {
            return "int";
        }
        return "Object";
    }

    /** One public class per break, each in a source of its own. */
    static Map<String, String> sources(Class<?> type) {
        Map<String, String> sources = new LinkedHashMap<>();
        for (Break b : breaksOf(type)) {
            StringBuilder s = new StringBuilder("public class ").append(b.className()).append(" {\n");
            for (String name : EntryPoints.fieldsOf(type)) {
                Class<?> fieldType;
                try {
                    fieldType = type.getField(name).getType();
                } catch (NoSuchFieldException e) {
                    throw new AssertionError(e);
                }
                String declared = typeName(fieldType);
                String modifiers = "public ";
                if (name.equals(b.field())) {
                    switch (b.how()) {
                        case LACKING -> {
                            continue;
                        }
                        case OTHER_TYPE -> declared = otherType(fieldType);
                        case STATIC -> modifiers = "public static ";
                    }
                }
                s.append("    ").append(modifiers).append(declared).append(' ').append(name)
                        .append(";\n");
            }
            sources.put(b.className(), s.append("}\n").toString());
        }
        sources.put(subclassName(type), "public class " + subclassName(type) + " extends "
                + typeName(type) + " {\n}\n");
        return sources;
    }

    /** Compiles the broken look-alikes of one class into a loader of their own. */
    private static ClassLoader compile(Class<?> type) {
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        if (javac == null) {
            throw new AssertionError("the test JVM has no Java compiler");
        }
        Map<String, ByteArrayOutputStream> classes = new HashMap<>();
        var files = new ForwardingJavaFileManager<>(javac.getStandardFileManager(null, null, null)) {
            @Override
            public JavaFileObject getJavaFileForOutput(Location location, String name,
                                                       JavaFileObject.Kind kind, FileObject sibling) {
                return new SimpleJavaFileObject(URI.create("mem:///" + name + ".class"), kind) {
                    @Override
                    public OutputStream openOutputStream() {
                        return classes.computeIfAbsent(name, n -> new ByteArrayOutputStream());
                    }
                };
            }
        };
        List<JavaFileObject> units = new ArrayList<>();
        sources(type).forEach((name, code) -> units.add(
                new SimpleJavaFileObject(URI.create("mem:///" + name + ".java"), JavaFileObject.Kind.SOURCE) {
                    @Override
                    public CharSequence getCharContent(boolean ignoreEncodingErrors) {
                        return code;
                    }
                }));
        String classPath;
        try {
            classPath = Path.of(type.getProtectionDomain().getCodeSource().getLocation().toURI())
                    .toString();
        } catch (java.net.URISyntaxException e) {
            throw new AssertionError(e);
        }
        List<String> options = List.of("-classpath", classPath, "-proc:none", "-nowarn");
        if (!javac.getTask(null, files, null, options, null, units).call()) {
            throw new AssertionError("the broken classes of " + type + " do not compile");
        }
        return new ClassLoader(BrokenClasses.class.getClassLoader()) {
            @Override
            protected Class<?> findClass(String name) throws ClassNotFoundException {
                ByteArrayOutputStream bytes = classes.get(name);
                if (bytes == null) {
                    throw new ClassNotFoundException(name);
                }
                byte[] b = bytes.toByteArray();
                return defineClass(name, b, 0, b.length);
            }
        };
    }
}
