'use strict';
// Norvelle's typst command, started by the launcher `typst` beside this file.
//
//   typst --version
//       one line: "typst <Typst version> (typst.ts <package version>)"
//   typst compile --root DIR --format pdf --diagnostic-format short
//                 [--package-path DIR] [--package-cache-path DIR]
//                 [--font-path DIR]... INPUT OUTPUT
//       compiles INPUT (which must lie inside --root) to the PDF OUTPUT.
//       --font-path adds a font folder (the machine's own fonts are always
//       searched). --package-path and --package-cache-path are accepted and
//       ignored: nothing is downloaded, and no package folder is read.
//
// Diagnostics go to standard error, one per line, as
// "path:line:column: error: message" (or "warning"), lines and columns
// counted from 1, paths relative to --root when they lie inside it. Exit
// status: 0 when the PDF was written, 1 when the source did not compile or
// the PDF could not be written, 2 for a wrong command line.

const fs = require('fs');
const path = require('path');

const packageFolder = path.resolve(__dirname, '..', '..', 'node_modules', '@myriaddreamin', 'typst-ts-node-compiler');

function fail(status, message) {
    fs.writeSync(2, message + '\n');
    process.exit(status);
}

function loadCompiler() {
    try {
        return require(packageFolder);
    } catch (error) {
        fail(1, '内置排版引擎的组件没有安装（找不到 ' + packageFolder + '）：请运行 scripts/run 或重新安装 Norvelle。\n' +
                String(error && error.message ? error.message : error));
    }
    return null;
}

function packageVersion() {
    try {
        return JSON.parse(fs.readFileSync(path.join(packageFolder, 'package.json'), 'utf8')).version || '?';
    } catch (error) {
        return '?';
    }
}

function printVersion() {
    const { NodeCompiler } = loadCompiler();
    // The version question reads no file; the script's own folder always exists.
    const compiler = NodeCompiler.create({ workspace: __dirname });
    const answer = compiler.query({ mainFileContent: '#metadata(str(sys.version)) <norvelle-version>' },
                                  { selector: '<norvelle-version>', field: 'value' });
    const version = Array.isArray(answer) && answer.length > 0 ? String(answer[0]) : '';
    if (!/^[0-9]+(\.[0-9]+){1,2}$/.test(version))
        fail(1, '内置排版引擎没有给出 Typst 版本。');
    fs.writeSync(1, 'typst ' + version + ' (typst.ts ' + packageVersion() + ')\n');
    process.exit(0);
}

function parseCompileArguments(args) {
    const options = { root: null, format: 'pdf', fontPaths: [], files: [] };
    const valued = new Set(['--root', '--format', '--diagnostic-format', '--package-path', '--package-cache-path',
                            '--font-path']);
    for (let i = 0; i < args.length; ++i) {
        let name = args[i];
        let value = null;
        if (name.startsWith('--') && name.includes('=')) {
            value = name.slice(name.indexOf('=') + 1);
            name = name.slice(0, name.indexOf('='));
        }
        if (!valued.has(name)) {
            if (name.startsWith('--'))
                fail(2, 'typst: 不认识的参数 ' + name);
            options.files.push(name);
            continue;
        }
        if (value === null) {
            if (i + 1 >= args.length)
                fail(2, 'typst: 参数 ' + name + ' 缺少取值');
            value = args[++i];
        }
        if (name === '--root')
            options.root = value;
        else if (name === '--format')
            options.format = value;
        else if (name === '--font-path')
            options.fontPaths.push(value);
        else if (name === '--diagnostic-format' && value !== 'short' && value !== 'human')
            fail(2, 'typst: 不支持的诊断格式 ' + value);
        // --package-path and --package-cache-path: accepted, not used.
    }
    if (options.format !== 'pdf')
        fail(2, 'typst: 只能输出 pdf，不支持 ' + options.format);
    if (options.files.length !== 2)
        fail(2, 'typst: 用法：typst compile --root 目录 [选项] 输入.typ 输出.pdf');
    return options;
}

function insideFolder(folder, file) {
    const relative = path.relative(folder, file);
    return relative !== '' && !relative.startsWith('..' + path.sep) && relative !== '..' && !path.isAbsolute(relative);
}

function diagnosticLines(compiler, error, root) {
    let entries;
    try {
        entries = compiler.fetchDiagnostics(error);
    } catch (fetchError) {
        entries = error.shortDiagnostics || [];
    }
    return (entries || []).map((entry) => {
        const severity = entry.severity === 1 || entry.severity === 'error' ? 'error' : 'warning';
        let where = '';
        if (entry.path) {
            where = insideFolder(root, entry.path) ? path.relative(root, entry.path) : entry.path;
            if (entry.range && entry.range.start)
                where += ':' + (entry.range.start.line + 1) + ':' + (entry.range.start.character + 1);
            where += ': ';
        }
        return where + severity + ': ' + String(entry.message);
    });
}

function compile(args) {
    const options = parseCompileArguments(args);
    const input = path.resolve(options.files[0]);
    const output = path.resolve(options.files[1]);
    const root = path.resolve(options.root === null ? path.dirname(input) : options.root);
    if (!insideFolder(root, input))
        fail(1, 'error: 源文件必须位于 --root 目录之内（' + input + '）');

    const { NodeCompiler } = loadCompiler();
    const fontPaths = options.fontPaths.filter((folder) => folder.trim() !== '');
    const compiler = NodeCompiler.create({ workspace: root, fontArgs: [{ fontPaths }] });
    const result = compiler.compile({ mainFilePath: input });
    const lines = [];
    const warnings = result.takeWarnings();
    if (warnings)
        lines.push(...diagnosticLines(compiler, warnings, root));
    const error = result.takeError();
    if (error || !result.result) {
        if (error)
            lines.push(...diagnosticLines(compiler, error, root));
        if (lines.length === 0)
            lines.push('error: 编译失败');
        fail(1, lines.join('\n'));
    }
    let pdf;
    try {
        pdf = compiler.pdf(result.result);
    } catch (exportError) {
        lines.push('error: ' + String(exportError && exportError.message ? exportError.message : exportError));
        fail(1, lines.join('\n'));
    }
    try {
        fs.writeFileSync(output, pdf);
    } catch (writeError) {
        lines.push('error: 无法写入 ' + output + '：' + writeError.message);
        fail(1, lines.join('\n'));
    }
    if (lines.length > 0)
        fs.writeSync(2, lines.join('\n') + '\n');
    process.exit(0);
}

const args = process.argv.slice(2);
if (args.length === 1 && (args[0] === '--version' || args[0] === '-V'))
    printVersion();
else if (args[0] === 'compile' || args[0] === 'c')
    compile(args.slice(1));
else
    fail(2, 'typst: 用法：typst --version | typst compile --root 目录 [选项] 输入.typ 输出.pdf');
